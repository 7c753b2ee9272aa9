// Preloaded into a program under test (LD_PRELOAD), ends it with SIGKILL at one chosen system call, as a
// crash or kill -9 would end it there: nothing after that call runs, no handler, no buffer flushed.
//
// TARNIS_KILL_AT="<call> <before|after> <fragment> [<n>]" names the call: the n-th (by default the first)
// write, pwrite, pwrite64, fsync, fdatasync or rename on a file whose path holds the fragment (for rename,
// either path). With
// TARNIS_KILL_ARMED_BY="<call> <fragment>" only a call after the first such call counts, so that a step
// is found among the program's other writes to the same file (at start-up, say).
//
// TARNIS_CALL_TRACE="<file>" appends a line for each of these calls on a file to that file, in the order
// they are made: "<call> <path>", for rename "rename <from> <to>", so that a test can tell in what order
// the program syncs and renames its files (what survives a power cut).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

struct point {
    char call[32];
    char fragment[256];
    int after;
    int nth;
};

static struct point kill_at;
static struct point armed_by;
static int configured;  // 0: not read yet, 1: active, -1: nothing asked
static int armed;
static int seen;  // matching calls so far

static int parse(const char* text, struct point* out, int with_when) {
    char when[16] = "";
    out->nth = 1;
    int fields = with_when ? sscanf(text, "%31s %15s %255s %d", out->call, when, out->fragment, &out->nth)
                           : sscanf(text, "%31s %255s", out->call, out->fragment);
    if (fields < (with_when ? 3 : 2))
        return 0;
    out->after = strcmp(when, "after") == 0;
    return 1;
}

static void configure(void) {
    if (configured)
        return;
    const char* at = getenv("TARNIS_KILL_AT");
    const char* arm = getenv("TARNIS_KILL_ARMED_BY");
    configured = at && parse(at, &kill_at, 1) ? 1 : -1;
    armed = !(arm && parse(arm, &armed_by, 0));
}

static void* next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static int fd_path(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    if (n < 0)
        return 0;
    path[n] = '\0';
    return 1;
}

static int fd_path_holds(int fd, const char* fragment) {
    char path[4096];
    return fd_path(fd, path, sizeof path) && strstr(path, fragment) != NULL;
}

static int trace_fd = -2;  // -2: not opened yet, -1: no trace asked

static void trace(const char* call, const char* path, const char* second_path) {
    static ssize_t (*real_write)(int, const void*, size_t);
    if (trace_fd == -2) {
        const char* file = getenv("TARNIS_CALL_TRACE");
        trace_fd = file ? open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
        real_write = (ssize_t(*)(int, const void*, size_t))next("write");
    }
    if (trace_fd < 0 || path[0] != '/')  // files only: not the pipes and sockets
        return;
    char line[8300];
    int n = snprintf(line, sizeof line, "%s %s%s%s\n", call, path, second_path ? " " : "",
                     second_path ? second_path : "");
    if (n > 0 && (size_t)n < sizeof line)
        real_write(trace_fd, line, (size_t)n);
}

static void trace_fd_call(const char* call, int fd) {
    char path[4096];
    if (fd != trace_fd && getenv("TARNIS_CALL_TRACE") && fd_path(fd, path, sizeof path))
        trace(call, path, NULL);
}

// Whether this call, on a file that holds the fragments it was asked about, is the one to end at.
static int is_kill_point(const char* call, int matches_point, int matches_arm, int after) {
    configure();
    if (configured < 0)
        return 0;
    if (!armed) {
        if (strcmp(call, armed_by.call) == 0 && matches_arm && after)
            armed = 1;
        return 0;
    }
    if (strcmp(call, kill_at.call) != 0 || kill_at.after != after || !matches_point)
        return 0;
    return ++seen == kill_at.nth;
}

static void check_fd(const char* call, int fd, int after) {
    configure();
    if (configured < 0)
        return;
    int point = fd_path_holds(fd, kill_at.fragment);
    int arm = !armed && fd_path_holds(fd, armed_by.fragment);
    if (is_kill_point(call, point, arm, after))
        kill(getpid(), SIGKILL);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))next("write");
    trace_fd_call("write", fd);
    check_fd("write", fd, 0);
    ssize_t done = real(fd, buffer, count);
    check_fd("write", fd, 1);
    return done;
}

#define PWRITE_LIKE(name)                                                    \
    ssize_t name(int fd, const void* buffer, size_t count, off_t offset) {   \
        static ssize_t (*real)(int, const void*, size_t, off_t);             \
        if (!real)                                                           \
            real = (ssize_t(*)(int, const void*, size_t, off_t))next(#name); \
        trace_fd_call(#name, fd);                                            \
        check_fd(#name, fd, 0);                                              \
        ssize_t done = real(fd, buffer, count, offset);                      \
        check_fd(#name, fd, 1);                                              \
        return done;                                                         \
    }
PWRITE_LIKE(pwrite)
PWRITE_LIKE(pwrite64)

#define SYNC_LIKE(name)                       \
    int name(int fd) {                        \
        static int (*real)(int);              \
        if (!real)                            \
            real = (int (*)(int))next(#name); \
        trace_fd_call(#name, fd);             \
        check_fd(#name, fd, 0);               \
        int done = real(fd);                  \
        check_fd(#name, fd, 1);               \
        return done;                          \
    }
SYNC_LIKE(fsync)
SYNC_LIKE(fdatasync)

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real)
        real = (int (*)(const char*, const char*))next("rename");
    if (getenv("TARNIS_CALL_TRACE"))
        trace("rename", from, to);
    configure();
    int point = configured > 0 && (strstr(from, kill_at.fragment) || strstr(to, kill_at.fragment));
    int arm = configured > 0 && !armed && (strstr(from, armed_by.fragment) || strstr(to, armed_by.fragment));
    if (is_kill_point("rename", point, arm, 0))
        kill(getpid(), SIGKILL);
    int done = real(from, to);
    if (is_kill_point("rename", point, arm, 1))
        kill(getpid(), SIGKILL);
    return done;
}
