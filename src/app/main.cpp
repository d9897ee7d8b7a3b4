// Kestrel Vault: a library of retro games and the emulators that play them.
#include "app/startup.h"

int main(int argc, char** argv) { return kv::Main(argc, argv); }
