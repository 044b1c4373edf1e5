// CSelectChangePdu2 (type 205): the server's list of users selected and
// deselected. Written by the server; the hybrid controller decodes it.
//
//   u16 n; n x {u32 mark; CMmSID user; u32 value}
//
// mark and value travel in the sender's host order (little-endian), the
// count and the user big-endian. A mark of 0 selects the user; any other
// value deselects. Length 3 + 12n.
#pragma once

#include "MmPdu.h"

#include <list>

struct SelectChangeInfo {
    uint32_t dwMark = 0;
    CMmSID userId;
    uint32_t dwValue = 0;
};

class CSelectChangePdu2 : public CMmPdu
{
public:
    CSelectChangePdu2();
    ~CSelectChangePdu2() override;

    static uint32_t LengthFor(uint32_t count) { return 3 + 12 * count; }
    bool Encode(const SelectChangeInfo* entries, uint16_t count);
    // 0 decoded; 10005 without a list; 10001 when a read failed. The type
    // stays 205 either way: IsDecoded tells, and a failed decode keeps no
    // entries.
    long Decode(CCmMessageBlock& block);
    bool IsDecoded() const { return !m_bNotDecoded; }

    std::list<SelectChangeInfo>* m_changeInfo;

private:
    bool m_bNotDecoded = true;
};
