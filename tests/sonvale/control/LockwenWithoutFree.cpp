// A crypto library that can encrypt but offers no way to release its output.
extern "C" __declspec(dllexport) int __cdecl CryptoDataEx(const unsigned char*, int, const unsigned char*, int, int,
                                                          unsigned char**, int*, int, int)
{
    return 1;
}
