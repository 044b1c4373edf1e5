// The audio controller with the controller base's state in reach of tests.
#pragma once

#include "MMAudioClientCtrl.h"

class TestAudioCtrl : public CMMAudioClientCtrl
{
public:
    using CMMAudioClientCtrl::CMMAudioClientCtrl;
    using CMMClientCtrlImpl::LoadE2ECrypt;
    using CMMClientCtrlImpl::m_fModemBandwidth;
    using CMMClientCtrlImpl::m_hCrypt;
    using CMMClientCtrlImpl::m_pfnCryptDataEx;
    using CMMClientCtrlImpl::m_pfnCryptFree;
};
