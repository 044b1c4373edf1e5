// Rate-manager stand-in. Providers and instances are real objects; every
// parameter an instance is given goes into a process-wide log so tests see
// the bandwidth a client set. One lock guards the log, the counters and the
// list of live instances; the stand-in runs no threads, and sinks are called
// without the lock held.
#include "QuandleTestHooks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Hands out providers and instances and records what clients do with them. gcc_create_provider
// makes a provider, its CreateInstance makes a numbered instance that joins g_live, and each
// SetParameter call is logged under that number. An instance is deleted in Release, called by the
// client or by QuandleTest_ReleaseInstances. The other test functions read the records, script
// failures or reset both.
class CQuandleInstance;

std::mutex g_lock;
std::vector<QuandleCall> g_calls;
std::vector<CQuandleInstance*> g_live;
int g_providersCreated = 0;
int g_instancesCreated = 0;
uint32_t g_lastConferenceId = 0;
int g_failProviders = 0;
int g_failInstances = 0;
// A reset starts this at 1 again, so an instance that outlives the reset can share its number with
// a new one in the log.
uint32_t g_nextSerial = 1;

class CQuandleInstance final : public IQuandleInstance
{
public:
    CQuandleInstance(uint32_t serial, ICtrlCallbackSink* sink) : m_serial(serial), m_pSink(sink) {}

    void Release() override
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            // Does nothing when the pointer is no longer listed, as happens when
            // QuandleTest_ReleaseInstances has already emptied the list.
            g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
        }
        // There is no reference count: one Release ends the instance, and its pointer must not be
        // used afterwards.
        delete this;
    }

    int SetParameter(int32_t id, int32_t value) override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.push_back({m_serial, id, value});
        return 0;
    }

    ICtrlCallbackSink* Sink() const { return m_pSink; }

private:
    ~CQuandleInstance() = default;

    uint32_t m_serial;
    // Not owned; the sink must outlive the instance, since a drop by the test hook calls it.
    ICtrlCallbackSink* m_pSink;
};

class CQuandleProvider final : public IQuandleProvider
{
public:
    int CreateInstance(uint32_t conferenceId, ICtrlCallbackSink* sink, IQuandleInstance** instance) override
    {
        if (!instance)
            return -1;
        *instance = nullptr;
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_failInstances || !sink)
            return -1;
        // The number is taken after the checks, so refused calls leave no gap.
        auto* created = new CQuandleInstance(g_nextSerial++, sink);
        g_live.push_back(created);
        ++g_instancesCreated;
        g_lastConferenceId = conferenceId;
        *instance = created;
        return 0;
    }
};

} // namespace

int __cdecl gcc_create_provider(IQuandleProvider** provider)
{
    if (!provider)
        return -1;
    *provider = nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_failProviders)
        return -1;
    // Clients never release a provider: each lives as long as the process.
    static std::vector<std::unique_ptr<CQuandleProvider>> providers;
    // The vector may move its elements when it grows, but the providers stay where they are, so
    // pointers handed out earlier remain valid.
    providers.push_back(std::make_unique<CQuandleProvider>());
    ++g_providersCreated;
    *provider = providers.back().get();
    return 0;
}

void __cdecl QuandleTest_Reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.clear();
    g_providersCreated = 0;
    g_instancesCreated = 0;
    g_lastConferenceId = 0;
    g_failProviders = 0;
    g_failInstances = 0;
    g_nextSerial = 1;
}

void __cdecl QuandleTest_FailProviders(int fail)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_failProviders = fail;
}

void __cdecl QuandleTest_FailInstances(int fail)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_failInstances = fail;
}

int __cdecl QuandleTest_ProvidersCreated()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_providersCreated;
}

int __cdecl QuandleTest_InstancesCreated()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_instancesCreated;
}

int __cdecl QuandleTest_LiveInstances()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(g_live.size());
}

uint32_t __cdecl QuandleTest_LastConferenceId()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lastConferenceId;
}

int __cdecl QuandleTest_Calls(QuandleCall* calls, int capacity)
{
    std::lock_guard<std::mutex> guard(g_lock);
    int count = static_cast<int>(g_calls.size());
    for (int i = 0; calls && i < count && i < capacity; ++i)
        calls[i] = g_calls[i];
    return count;
}

int __cdecl QuandleTest_ReleaseInstances(uint32_t reason)
{
    std::vector<CQuandleInstance*> dropped;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Taking the list out under the lock lets the sinks run without it. g_lock is not
        // recursive, so a sink that creates or releases an instance would otherwise block; an
        // instance created meanwhile stays live.
        dropped.swap(g_live);
    }
    for (CQuandleInstance* instance : dropped) {
        // The instance still exists during this call, but the sink must not release it: the next
        // line does, and a second Release would delete it twice.
        instance->Sink()->OnReleased(instance, reason);
        instance->Release();
    }
    return static_cast<int>(dropped.size());
}
