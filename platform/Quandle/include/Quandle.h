// The rate manager as its clients see it: gcc_create_provider makes a
// provider, the provider makes one instance per conference for a client's
// callback sink, and the client sets the instance's parameters.
#pragma once

#include <cstdint>

#if defined(QUANDLE_BUILD)
#define QUANDLE_API __declspec(dllexport)
#else
#define QUANDLE_API __declspec(dllimport)
#endif

// Parameter ids of IQuandleInstance::SetParameter.
enum : int32_t {
    QUANDLE_PARAM_AUTO_RATE = -61,      // 0: the instance stops adapting the send rate by itself
    QUANDLE_PARAM_SEND_BANDWIDTH = -60, // the send bandwidth cap, kbit/s
};

class IQuandleInstance;

// What the rate manager calls on its client. OnReleased: the rate manager has
// released the instance (and its provider) itself, the client must forget
// both. The other notifications carry nothing a client of ours uses; each is
// answered with 0.
class ICtrlCallbackSink
{
public:
    virtual int OnReleased(IQuandleInstance* instance, uint32_t reason) = 0;
    virtual int OnNotify1(uint32_t, uint32_t) = 0;
    virtual int OnNotify2(uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify3(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify4(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify5(uint32_t, uint32_t) = 0;
    virtual int OnNotify6(uint32_t, uint32_t) = 0;
    virtual int OnNotify7(uint32_t, uint32_t) = 0;
    virtual int OnNotify8(uint32_t, uint32_t) = 0;
    virtual int OnNotify9(uint32_t, uint32_t) = 0;
    virtual int OnNotify10(uint32_t, uint32_t) = 0;
    virtual int OnNotify11(uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify12(uint32_t, uint32_t) = 0;
    virtual int OnNotify13(uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify14() = 0;
    virtual int OnNotify15(uint32_t, uint32_t) = 0;
    virtual int OnNotify16(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) = 0;
    virtual int OnNotify17(uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify18(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual int OnNotify19(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) = 0;
    virtual ~ICtrlCallbackSink() = default;
};

// One conference's rate control. Release ends it; results of SetParameter are 0.
class IQuandleInstance
{
public:
    virtual void Release() = 0;
    virtual int SetParameter(int32_t id, int32_t value) = 0;

protected:
    ~IQuandleInstance() = default;
};

class IQuandleProvider
{
public:
    // 0 with *instance set, or nonzero with *instance null.
    virtual int CreateInstance(uint32_t conferenceId, ICtrlCallbackSink* sink, IQuandleInstance** instance) = 0;

protected:
    ~IQuandleProvider() = default;
};

extern "C" {
// 0 with *provider set, or nonzero with *provider null. Providers live until
// the process ends.
QUANDLE_API int __cdecl gcc_create_provider(IQuandleProvider** provider);
}
