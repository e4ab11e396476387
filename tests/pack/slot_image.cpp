// Stands in for the launcher image in the pack tests: it carries one archive-length slot and prints
// the archive length it reads there at run time, so a test sees what a packed launcher would see.
#include <stdio.h>

// volatile: the packed value must be read from the file's bytes, never folded in at build time.
extern "C" __attribute__((used)) const volatile unsigned char packArchiveLengthSlot[16] = {
    0x6A, 0x05, 0, 0, 0, 0, 0, 0, 'L', '7', 'V', '3', 'R', '9', 'K', 0};

int main() {
    unsigned long value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | packArchiveLengthSlot[i];
    printf("%lu\n", value);
    return 0;
}
