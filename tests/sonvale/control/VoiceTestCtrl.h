// The audio controller over the scripted session and engine, with what the
// voice and recorder tests need in reach: a crypto library that can be
// missing, the messages meant for the volume panel, the device checks of the
// detect tick.
#pragma once

#include "ControllerSessionHarness.h"

#include <mutex>

class VoiceCtrl : public SessionCtrl
{
public:
    using SessionCtrl::SessionCtrl;
    using CMMAudioClientCtrl::IsRecorderFeedOn;
    using CMMAudioClientCtrl::m_QDSStatus;
    using CMMAudioClientCtrl::SilenceFlag;

    bool cryptoMissing = false;
    int deviceChecks = 0;

    int CreateE2ECrypt(HMODULE* module, PCryptDataExFunc* crypt, PCryptFreeFunc* free) override
    {
        if (!cryptoMissing)
            return SessionCtrl::CreateE2ECrypt(module, crypt, free);
        *module = nullptr;
        *crypt = nullptr;
        *free = nullptr;
        return 0;
    }
    int CheckPlaybackDeviceActivity() override
    {
        ++deviceChecks;
        return 0;
    }
    // The timer thread posts too: the list is locked.
    void PostToPanel(uint32_t id, LPARAM value) override
    {
        std::lock_guard<std::mutex> guard(m_panelLock);
        m_panel.emplace_back(id, value);
    }
    Posted TakePanel()
    {
        std::lock_guard<std::mutex> guard(m_panelLock);
        Posted posted;
        posted.swap(m_panel);
        return posted;
    }
    void Receive(const std::vector<uint8_t>& message)
    {
        OnReceiveData(5, 0, 4, 0, 0, 0, static_cast<int32_t>(message.size()), message.data());
    }

private:
    std::mutex m_panelLock;
    Posted m_panel;
};

class VoiceFixture : public ControllerSessionTest
{
protected:
    void SetUp() override
    {
        ControllerSessionTest::SetUp();
        Renew();
    }
    // A new controller (of the kind given) over a new scripted engine, for
    // each row of a table.
    template <class Ctrl = VoiceCtrl>
    void Renew()
    {
        ctrl.reset();
        CAudioGIPSChannel::DeleteInstance();
        auto made = std::make_unique<Ctrl>(&host);
        voice = made.get();
        ctrl = std::move(made);
        notify.Take();
        host.calls.clear();
    }

    VoiceCtrl* voice = nullptr;
};
