// Audio controllers over the scripted session and engine of the controller
// tests, for the benchmarks that compare a controller in a large meeting with
// one in a small meeting. Both controllers live in one fixture (the engine
// wrapper is a process-wide singleton the fixture sets up once), post to the
// same notification window and report to the same host sink.
#pragma once

#include "ControllerSessionHarness.h"

#include <functional>
#include <memory>
#include <string>

// The session's SendData counts what it was handed, passes it to onData
// when set, and keeps nothing: the session costs what a real one costs to
// take the bytes, and no more.
class CPassingSession : public ScriptedSession
{
public:
    int32_t SendData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t length, const uint8_t* bytes, uint32_t,
                     uint8_t) override
    {
        ++packages;
        this->bytes += length;
        if (onData)
            onData(bytes, length);
        return 0;
    }
    std::function<void(const uint8_t*, uint32_t)> onData;
    long long packages = 0, bytes = 0;
};

// A controller over the passing session, for the voice data path.
class CSenderCtrl : public SessionCtrl
{
public:
    using SessionCtrl::SessionCtrl;
    using CMMAudioClientCtrl::StopRecorderTimer;
    int CreateSessionInstance() override
    {
        m_pSessionClientCtrl = &passing;
        return 1;
    }
    CPassingSession passing;
};

class CControllerBenchRig : public ControllerSessionTest
{
public:
    CControllerBenchRig() { SetUp(); }
    ~CControllerBenchRig() override
    {
        m_controllers.clear();
        TearDown();
    }

    // A joined controller with the own user and others more users
    // (nodes and user ids from 1000 up), its reports cleared. With a key the
    // controller seals its voice with it.
    SessionCtrl& Joined(uint32_t others, bool presenter = false, const std::vector<uint8_t>& key = {});
    template <class Ctrl>
    Ctrl& JoinedAs(uint32_t others, bool presenter = false, const std::vector<uint8_t>& key = {})
    {
        return static_cast<Ctrl&>(Join(std::make_unique<Ctrl>(&host), others, presenter, key));
    }
    // Drops what the controllers posted and reported (untimed, between blocks).
    void Drain() { ClearReports(); }

    static CMmRosterInfo Member(uint32_t index);
    // What one walk over the whole roster (First and Next, a map lookup per
    // step) costs in each controller, measured interleaved, as a line.
    std::string WalkCost(SessionCtrl& large, SessionCtrl& small);
    // A speaker on speaker channel 5 in a meeting of three, sending, the
    // engine's warm-up packets (which the controller skips) behind it.
    CSenderCtrl& Speaker(const std::vector<uint8_t>& key = {});

private:
    void TestBody() override {}
    SessionCtrl& Join(std::unique_ptr<SessionCtrl> made, uint32_t others, bool presenter,
                      const std::vector<uint8_t>& key);

    std::vector<std::unique_ptr<SessionCtrl>> m_controllers;
};
