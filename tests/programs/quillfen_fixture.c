/* A tiny program for the version lookup's tests: built plain, it has no
 * version block; built with FOREIGN_VERSION_BLOCK, its block is keyed to
 * German (0407) instead of US English. */

#ifdef FOREIGN_VERSION_BLOCK
__attribute__((section(".version_info"), used)) const char foreign_version_block[] =
    "StringFileInfo\\040704E4\\FileVersion\0"
    "9.9.9.9\0"
    "StringFileInfo\\040704E4\\ProductVersion\0"
    "9.9.9.9";
#endif

int main(void) {
    return 0;
}
