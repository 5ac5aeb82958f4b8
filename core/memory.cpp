// memory.cpp - the memory a call may still take (see memory.h).
#include "core/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#endif

namespace strokecore {
namespace {

std::atomic<double> testingFigure{-1.0};

#if defined(__linux__)
// The whole of a small file, or "" when it cannot be read.
std::string readSmallFile(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// A whole number of bytes in a cgroup file; false for "max", "" and the rest.
bool readBytes(const std::string &path, double *out) {
    const std::string text = readSmallFile(path);
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || (*end != '\n' && *end != '\0')) return false;
    *out = double(v);
    return true;
}

double meminfoAvailable() {
    const std::string text = readSmallFile("/proc/meminfo");
    const size_t at = text.find("MemAvailable:");
    if (at == std::string::npos) return kUnknownMemory;
    char *end = nullptr;
    const unsigned long long kb = std::strtoull(text.c_str() + at + 13, &end, 10);
    if (end == text.c_str() + at + 13) return kUnknownMemory;
    return double(kb) * 1024.0;
}

// The least room under the memory limits of the cgroup at path (below the
// hierarchy mounted at root) and of every cgroup above it: a limit binds
// every cgroup below it.
double roomUnder(const std::string &root, std::string path, const char *limitFile,
                 const char *usedFile) {
    if (path.empty() || path[0] != '/') path = "/";
    double room = kUnknownMemory;
    for (;;) {
        const std::string dir = root + (path == "/" ? std::string() : path) + "/";
        double limit, used;
        if (readBytes(dir + limitFile, &limit) && readBytes(dir + usedFile, &used))
            room = std::min(room, std::max(limit - used, 0.0));
        if (path == "/") return room;
        const size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// The room under this process's memory cgroups: the unified hierarchy (v2,
// the line "0::/path" of /proc/self/cgroup) and the memory controller's own
// (v1, a line "N:...memory...:/path"). An unlimited v1 limit is a huge number
// and lowers nothing.
double cgroupRoom() {
    const std::string self = readSmallFile("/proc/self/cgroup");
    double room = kUnknownMemory;
    for (size_t at = 0; at < self.size();) {
        const size_t eol = std::min(self.find('\n', at), self.size());
        const std::string line = self.substr(at, eol - at);
        at = eol + 1;
        const size_t c1 = line.find(':'), c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string::npos) continue;
        const std::string controllers = "," + line.substr(c1 + 1, c2 - c1 - 1) + ",";
        const std::string path = line.substr(c2 + 1);
        if (line.compare(0, c1, "0") == 0 && controllers == ",,")
            room = std::min(room, roomUnder("/sys/fs/cgroup", path, "memory.max", "memory.current"));
        else if (controllers.find(",memory,") != std::string::npos)
            room = std::min(room, roomUnder("/sys/fs/cgroup/memory", path,
                                            "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
    return room;
}

// The room left under a limit on the address space (ulimit -v): the limit
// less the process's virtual size (VmSize of /proc/self/status).
double addressSpaceRoom() {
    struct rlimit lim;
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return kUnknownMemory;
    const std::string text = readSmallFile("/proc/self/status");
    const size_t at = text.find("VmSize:");
    if (at == std::string::npos) return kUnknownMemory;
    const double used = std::strtod(text.c_str() + at + 7, nullptr) * 1024.0;
    return std::max(double(lim.rlim_cur) - used, 0.0);
}
#endif

}  // namespace

double availableMemory() noexcept {
    const double testing = testingFigure.load();
    if (testing >= 0.0) return testing;
#if defined(__linux__)
    try {
        return std::min(std::min(meminfoAvailable(), cgroupRoom()), addressSpaceRoom());
    } catch (...) {  // no memory even for reading the files: the allocations will say
        return kUnknownMemory;
    }
#elif defined(_WIN32)
    MEMORYSTATUSEX st;
    st.dwLength = sizeof st;
    if (GlobalMemoryStatusEx(&st)) return double(st.ullAvailPhys);
    return kUnknownMemory;
#else
    return kUnknownMemory;
#endif
}

void setAvailableMemoryForTesting(double bytes) { testingFigure.store(bytes); }

BytesText bytesText(double bytes) {
    BytesText t;
    const double kib = 1024.0, mib = kib * kib, gib = mib * kib;
    if (!(bytes < kUnknownMemory)) std::snprintf(t.text, sizeof t.text, "unknown");
    else if (bytes >= gib) std::snprintf(t.text, sizeof t.text, "%.1f GB", bytes / gib);
    else if (bytes >= mib) std::snprintf(t.text, sizeof t.text, "%.1f MB", bytes / mib);
    else if (bytes >= kib) std::snprintf(t.text, sizeof t.text, "%.1f kB", bytes / kib);
    else std::snprintf(t.text, sizeof t.text, "%.0f bytes", bytes);
    return t;
}

}  // namespace strokecore
