// How the jitter prober reaches its controller: it hands over a ping record
// and, every sixth ping, a statistics record to be sent as control PDUs, and
// the network status it derived (0 good, 10 fair, 20 bad).
#pragma once

class CPingInfo;
class CJitterInfo;

class IAudioJitterProberSink
{
public:
    virtual int Ping(CPingInfo* pingInfo) = 0;
    virtual int Report(CJitterInfo* jitterInfo) = 0;
    virtual void IndicateStatus(int status) = 0;
};
