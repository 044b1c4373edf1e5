// The hub's meeting logic fed frames as connections would send them, and
// what it sent to each connection, for the tests of the hub and its
// services.
#pragma once

#include "DvHub.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace hubtest {

using dv::Bytes;

class RecordingOutput : public dv::IDvHubOutput
{
public:
    void Send(uint32_t connection, const Bytes& frame) override { frames[connection].push_back(frame); }

    // The messages of one type sent to a connection, decoded.
    template <class Msg>
    std::vector<Msg> Sent(uint32_t connection)
    {
        std::vector<Msg> found;
        for (const Bytes& frame : frames[connection]) {
            if (frame[3] != Msg::kType)
                continue;
            Msg msg;
            EXPECT_TRUE(dv::Decode(frame.data() + dv::kFrameHeaderSize,
                                   static_cast<uint32_t>(frame.size() - dv::kFrameHeaderSize), &msg));
            found.push_back(msg);
        }
        return found;
    }

    std::map<uint32_t, std::vector<Bytes>> frames;
};

// Join user data: the type byte, the name as a text, then the rest.
inline Bytes Text(uint8_t type, const std::string& name, std::initializer_list<uint8_t> tail)
{
    dv::CDvWriter writer(0);
    writer.U8(type).Text(name);
    for (uint8_t b : tail)
        writer.U8(b);
    return writer.FinishBody();
}

class DvHubTest : public ::testing::Test
{
protected:
    void Feed(uint32_t connection, const Bytes& frame)
    {
        EXPECT_TRUE(m_hub.OnBytes(connection, frame.data(), frame.size()));
    }

    void Join(uint32_t connection, const Bytes& userData, uint32_t conf = 77)
    {
        dv::JoinMsg join;
        join.confId = conf;
        join.siteId = 5;
        join.userData = userData;
        Feed(connection, dv::Encode(join));
    }

    dv::JoinResultMsg JoinResult(uint32_t connection)
    {
        auto results = m_out.Sent<dv::JoinResultMsg>(connection);
        EXPECT_EQ(1u, results.size());
        return results.empty() ? dv::JoinResultMsg() : results[0];
    }

    RecordingOutput m_out;
    dv::CDvHub m_hub{m_out};
};

} // namespace hubtest
