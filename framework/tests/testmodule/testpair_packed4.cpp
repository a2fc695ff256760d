// The two-gauge test module as a compiler that packs records to 4 bytes lays it out
// (64-bit floats 4-aligned, as 32-bit Linux compilers align them): a Windows module
// whose records the host must not take for its own layout. The tests only read its
// file; nothing loads it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#pragma pack(push, 4)
#include "testpair.cpp"
#pragma pack(pop)
