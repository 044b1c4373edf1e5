/*
 * Turns the bytes of one command into a PDU object. MmDecodeCommand wraps them, takes a duplicate,
 * reads the type byte from the wrap and passes type and duplicate to CreateAndDecode, whose switch
 * picks the class. DecodeAs makes the object and lets it decode itself. A null result means that
 * an allocation failed; a malformed body still gives an object, marked by its type.
 */
#include "MmPduDecoder.h"

namespace {

template <class Pdu>
CMmPdu* DecodeAs(CCmMessageBlock& block)
{
    Pdu* pdu = MmPduNew<Pdu>();
    // The result of Decode is dropped because a failed decoder has already changed the object's
    // type, which the caller can test.
    if (pdu)
        pdu->Decode(block);
    return pdu;
}

CMmPdu* CreateAndDecode(uint8_t type, CCmMessageBlock& block)
{
    switch (type) {
    case MMMSG_TYPE_QDS_APP_START: return DecodeAs<CMmPduQdsAppStart>(block);
    case MMMSG_TYPE_QDS_APP_STOP: return DecodeAs<CMmPduQdsAppStop>(block);
    case MMMSG_TYPE_QDS_APP_STATUS_REPORT: return DecodeAs<CMmPduQdsAppStatusReport>(block);
    case MMMSG_TYPE_QDS_APP_PAUSE: return DecodeAs<CMmPduQdsAppPause>(block);
    case MMMSG_TYPE_QDS_APP_INFO: return DecodeAs<CMmPduQdsAppInfo>(block);
    case MMMSG_TYPE_QDS_APP_PAUSE_REPORT: return DecodeAs<CMmPduQdsAppPauseReport>(block);
    case MMMSG_TYPE_151: return DecodeAs<CMmPduType151>(block);
    case MMMSG_TYPE_152: return DecodeAs<CMmPduType152>(block);
    case MMMSG_TYPE_153: return DecodeAs<CMmPduType153>(block);
    case MMMSG_TYPE_154: return DecodeAs<CMmPduType154>(block);
    case MMMSG_TYPE_155: return DecodeAs<CMmPduType155>(block);
    case MMMSG_TYPE_156: return DecodeAs<CMmPduType156>(block);
    case MMMSG_TYPE_157: return DecodeAs<CMmPduType157>(block);
    case MMMSG_TYPE_AUDIO_MUTE_MIC: return DecodeAs<CMmPduAudioMuteMic>(block);
    case MMMSG_TYPE_AUDIO_SET_PRESENTER: return DecodeAs<CMmPduAudioSetPresenter>(block);
    case MMMSG_TYPE_AUDIO_SPEAKER: return DecodeAs<CMmPduAudioSpeaker>(block);
    case MMMSG_TYPE_AUDIO_OPTION_V2: return DecodeAs<CMmPduAudioOptionV2>(block);
    case MMMSG_TYPE_170: return DecodeAs<CMmPduType170>(block);
    case MMMSG_TYPE_171: return DecodeAs<CMmPduType171>(block);
    case MMMSG_TYPE_AUDIO_SPEAKER_LIST: return DecodeAs<CMmPduAudioSpeakerList>(block);
    case MMMSG_TYPE_173: return DecodeAs<CMmPduType173>(block);
    case MMMSG_TYPE_TAVRIN_CALL: return DecodeAs<CMmPduTavrinCall>(block);
    case MMMSG_TYPE_175: return DecodeAs<CMmPduType175>(block);
    case MMMSG_TYPE_SELECT_CHANGE: return DecodeAs<CSelectChangePdu2>(block);
    case MMMSG_TYPE_USER_INFO: {
        // This class decodes in its constructor, so MmPduNew, which passes no arguments, cannot
        // make it and the test hook is asked here.
        if (!MmPduAllocationAllowed())
            return nullptr;
        return new (std::nothrow) CMmPduUserInfo(block);
    }
    case MMMSG_TYPE_PROBER_PING: return DecodeAs<CMmPduProberPing>(block);
    case MMMSG_TYPE_PROBER_REPORT: return DecodeAs<CMmPduProberReport>(block);
    case MMMSG_TYPE_TAVRIN_CALL_RESULT: return DecodeAs<CMmPduTavrinCallResult>(block);
    // The body stays unread. A received 150 or 48 lands here too and looks the same as a failed
    // decoding.
    default: {
        CMmPdu* pdu = MmPduAllocationAllowed() ? new (std::nothrow) CMmPdu(type) : nullptr;
        return pdu;
    }
    }
}

} // namespace

CMmPdu* MmDecodeCommand(uint32_t length, const uint8_t* data)
{
    if (!data || length == 0)
        return MmPduAllocationAllowed() ? new (std::nothrow) CMmPdu(MMMSG_TYPE_DECODE_FAILED) : nullptr;
    CCmMessageBlock wrapper(length, reinterpret_cast<const char*>(data), CCmMessageBlock::DONT_DELETE, length);
    // Taken before the type is read, so the duplicate still starts at the type byte, which
    // DecodeWith reads again.
    CCmMessageBlock* duplicate = wrapper.DuplicateChained();
    if (!duplicate)
        return nullptr;
    uint8_t type = 0;
    CCmByteStreamNetwork stream(wrapper);
    stream >> type;
    CMmPdu* pdu = CreateAndDecode(type, *duplicate);
    duplicate->DestroyChained();
    return pdu;
}
