// pdu_seeds <folder>: writes one file per row of the PDU test table, holding
// that PDU's golden bytes, as the fuzzers' seed corpus.
#include "PduCases.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdu_seeds <folder>\n");
        return 2;
    }
    for (const pdu_cases::PduCase& c : pdu_cases::Cases()) {
        std::string path = std::string(argv[1]) + "/" + c.name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(c.expected.data(), 1, c.expected.size(), file) != c.expected.size()) {
            std::perror(path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
