// The send queue at a join or a leave, in both controllers: the 60 ms timer
// borrows the queue's oldest frame under the controller lock, so a join or
// leave that empties the queue must hold that lock too, or the timer reads
// a frame already deleted. A watched frame in the queue looks, as it is
// deleted, whether another thread could take the controller lock.
#include "HybridSessionHarness.h"

#include <functional>
#include <thread>

namespace {

// Whether a thread other than the caller could take the lock now.
bool FreeForOtherThreads(CRITICAL_SECTION& lock)
{
    bool free = false;
    std::thread other([&] {
        if (TryEnterCriticalSection(&lock)) {
            free = true;
            LeaveCriticalSection(&lock);
        }
    });
    other.join();
    return free;
}

struct FrameWatch {
    CRITICAL_SECTION* lock = nullptr;
    int deleted = 0;
    bool lockFreeAtDelete = false;
};

class WatchedFrame : public CRTPFrame
{
public:
    explicit WatchedFrame(FrameWatch& watch) : CRTPFrame(kBytes, sizeof kBytes), m_watch(watch) {}
    ~WatchedFrame() override
    {
        ++m_watch.deleted;
        m_watch.lockFreeAtDelete = FreeForOtherThreads(*m_watch.lock);
    }

private:
    static constexpr uint8_t kBytes[16] = {0x80, 4};
    FrameWatch& m_watch;
};

// Either controller over the scripted session, its send queue and lock in reach.
template <class Ctrl>
class QueueCtrl : public Ctrl
{
public:
    using Ctrl::Ctrl;
    using CMMAudioClientCtrl::ControllerLock;
    using CMMAudioClientCtrl::SendQueue;
};
using AudioQueueCtrl = QueueCtrl<SessionCtrl>;
using HybridQueueCtrl = QueueCtrl<HybridSessionCtrl>;

class HybridSendQueueTest : public HybridSessionTest
{
protected:
    std::unique_ptr<CMMAudioClientCtrl> StartedAudio()
    {
        auto audio = std::make_unique<AudioQueueCtrl>(&audioHost);
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 0, nullptr, nullptr};
        EXPECT_EQ(0, audio->MMInitAudio(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 55, 66, kConfId));
        EXPECT_EQ(0, audio->MMStartAudio(L"10.1.2.3", 8, 1270, 0));
        return audio;
    }
    std::unique_ptr<CMMAudioClientCtrl> StartedHybrid()
    {
        auto hybrid = std::make_unique<HybridQueueCtrl>(&host);
        const MmHostMediaSessionInfo media = {3, 1, 0, L"app", L"conf"};
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 0, &media, nullptr};
        EXPECT_EQ(0, hybrid->MMInitAudioTypeEx(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 55, 66, kConfId,
                                               VOIP_SESSION_TYPE_HYBRID));
        EXPECT_EQ(0, hybrid->MMStartAudio(L"10.1.2.3", 8, 1270, 0));
        return hybrid;
    }

    RecordingHostSink audioHost;
};

template <class Ctrl>
void QueueWatchedFrame(CMMAudioClientCtrl& ctrl, FrameWatch& watch)
{
    auto& queued = static_cast<Ctrl&>(ctrl);
    watch.lock = &queued.ControllerLock();
    ASSERT_EQ(1, queued.SendQueue().Append(new RTPFrameRecord{new WatchedFrame(watch), 5}));
}

TEST_F(HybridSendQueueTest, JoinAndLeaveEmptyTheQueueUnderTheControllerLock)
{
    using Event = std::function<void(CMMAudioClientCtrl&)>;
    const Event joined = [](CMMAudioClientCtrl& c) { c.OnJoinSession(0, 0, kSessionId, kOwnUser); };
    const Event joinFailed = [](CMMAudioClientCtrl& c) { c.OnJoinSession(1, 0xFDEB, 0, 0); };
    const Event left = [](CMMAudioClientCtrl& c) { c.OnLeaveSession(0, 0, 0); };
    struct Row {
        const char* what;
        bool hybrid;
        Event event;
    } rows[] = {
        {"audio join", false, joined}, {"audio failed join", false, joinFailed}, {"audio leave", false, left},
        {"hybrid join", true, joined}, {"hybrid failed join", true, joinFailed}, {"hybrid leave", true, left},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<CMMAudioClientCtrl> ctrl = row.hybrid ? StartedHybrid() : StartedAudio();
        FrameWatch watch;
        if (row.hybrid)
            QueueWatchedFrame<HybridQueueCtrl>(*ctrl, watch);
        else
            QueueWatchedFrame<AudioQueueCtrl>(*ctrl, watch);
        row.event(*ctrl);
        EXPECT_EQ(1, watch.deleted) << "the queue is emptied";
        EXPECT_FALSE(watch.lockFreeAtDelete) << "while the controller lock is held";
    }
}

} // namespace
