# The 32-bit x86 build (Kestrelvault.32) on a 64-bit Debian with the i386
# architecture added: the system compiler with -m32 (g++-multilib), the i386
# multiarch libraries and their CMake and pkg-config files. Qt's tools (moc,
# uic, rcc) are the 64-bit ones of qt6-base-dev-tools.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
# Set at every configure, so a re-run started by the build finds the same files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
