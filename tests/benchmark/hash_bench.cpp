// How fast qantrel.exe's SHA-256 reads and hashes a file: hash_bench FILE [portable]. Times
// sha256OfFile, as qantrel.exe lists a backup's copies (1 MiB reads, the SHA instructions
// when the processor has them), or with `portable` the same reads hashed by the portable
// path. Prints one line: the digest, the bytes, the seconds, MB/s (10^6 bytes) and the path.
// scripts/bench-hash.sh runs it beside openssl; not a test: the figures depend on the machine.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sha256.h"

namespace {

// sha256OfFile's reads, hashed by the path given.
bool hashByPath(HANDLE file, Sha256Path path, std::string* hex, unsigned long long* size)
{
    Sha256 digest(path);
    std::vector<char> buffer(1024 * 1024);
    DWORD got = 0;
    *size = 0;
    do {
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return false;
        digest.add(buffer.data(), got);
        *size += got;
    } while (got > 0);
    *hex = digest.hex();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc > 2 && std::strcmp(argv[2], "portable") != 0)) {
        std::fprintf(stderr, "usage: hash_bench FILE [portable]\n");
        return 2;
    }
    const bool portable = argc > 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hash_bench: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::string hex;
    unsigned long long size = 0;
    DWORD error = 0;
    const bool ok = portable ? hashByPath(file, Sha256Path::Portable, &hex, &size)
                             : sha256OfFile(file, &hex, &size, &error);
    QueryPerformanceCounter(&end);
    CloseHandle(file);
    if (!ok) {
        std::fprintf(stderr, "hash_bench: cannot read %s (error %lu)\n", argv[1], error ? error : GetLastError());
        return 1;
    }
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    const Sha256Path path = portable ? Sha256Path::Portable : Sha256().path();
    std::printf("%s %llu %.3f %.0f %s\n", hex.c_str(), size, seconds, size / seconds / 1e6,
                path == Sha256Path::Portable ? "portable" : "instructions");
    return 0;
}
