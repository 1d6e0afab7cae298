// SPDX-License-Identifier: MIT
// A fake parallel port for the tests: a FUSE file system with one file,
// parport0, that answers the ppdev requests coming through the kernel and
// writes every one of them to a log, one line each, as it arrives:
//   open, EXCL, CLAIM, SETMODE <mode>, WDATA <byte>, RELEASE, close
// and "<REQUEST> -> <ERRNO>" for a request it was told to refuse.
//
//   fake_parport --log=FILE [--fail=RULE[,RULE...]] [--gid=GID] MOUNTPOINT -f -s
//
// A RULE is REQUEST:ERRNO, REQUEST:ERRNO@N (refuse from the N-th on) or
// REQUEST:ERRNO@N-M (refuse the N-th to the M-th), with REQUEST one of open
// EXCL CLAIM SETMODE WDATA RELEASE.
#define FUSE_USE_VERSION 31

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fuse.h>
#include <linux/ppdev.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* file_path = "/parport0";

struct Options {
    char* log = nullptr;
    char* fail = nullptr;
    unsigned gid = 0;
};

constexpr fuse_opt option_specs[] = {
    {"--log=%s", offsetof(Options, log), 0},
    {"--fail=%s", offsetof(Options, fail), 0},
    {"--gid=%u", offsetof(Options, gid), 0},
    FUSE_OPT_END,
};

struct ErrnoName {
    const char* name;
    int value;
};

constexpr ErrnoName errno_names[] = {
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EBUSY", EBUSY},   {"ENXIO", ENXIO},       {"ENODEV", ENODEV},
    {"EIO", EIO},       {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY}, {"ENOTCONN", ENOTCONN},
};

struct Rule {
    std::string request;
    int err = 0;
    int from = 1;  // the first occurrence that is refused
    int to = 0;    // the last one, 0: no last
    int seen = 0;
};

Options options;
std::vector<Rule> rules;
int log_fd = -1;

const char* errno_name(int value)
{
    for (const ErrnoName& e : errno_names)
        if (e.value == value)
            return e.name;
    return "E?";
}

// Reads "REQUEST:ERRNO[@N[-M]],..."; false on a malformed list.
bool parse_rules(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            return false;
        Rule rule;
        rule.request = std::string(item.substr(0, colon));
        std::string_view err = item.substr(colon + 1);
        const std::size_t at = err.find('@');
        if (at != std::string_view::npos) {
            const std::string range(err.substr(at + 1));
            rule.from = std::atoi(range.c_str());
            if (const std::size_t dash = range.find('-'); dash != std::string::npos)
                rule.to = std::atoi(range.c_str() + dash + 1);
            err = err.substr(0, at);
        }
        for (const ErrnoName& e : errno_names)
            if (err == e.name)
                rule.err = e.value;
        if (rule.err == 0 || rule.from < 1 || (rule.to != 0 && rule.to < rule.from))
            return false;
        rules.push_back(rule);
    }
    return true;
}

// Logs the request; returns the error to answer with, or 0.
int take(const std::string& line, const std::string& request)
{
    int answer = 0;
    for (Rule& rule : rules)
        if (rule.request == request && ++rule.seen >= rule.from && (rule.to == 0 || rule.seen <= rule.to))
            answer = rule.err;
    const std::string text = answer ? line + " -> " + errno_name(answer) + "\n" : line + "\n";
    if (write(log_fd, text.data(), text.size()) < 0)
        std::perror("fake_parport: log");
    return answer;
}

int fp_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, file_path) != 0)
        return -ENOENT;
    st->st_mode = S_IFREG | 0660;
    st->st_nlink = 1;
    st->st_uid = getuid();
    st->st_gid = options.gid;
    return 0;
}

int fp_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, file_path + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int fp_open(const char* path, fuse_file_info* fi)
{
    if (std::strcmp(path, file_path) != 0)
        return -ENOENT;
    if (const int err = take("open", "open"))
        return -err;
    fi->direct_io = 1;
    fi->nonseekable = 1;
    return 0;
}

int fp_release(const char*, fuse_file_info*)
{
    take("close", "close");
    return 0;
}

int fp_ioctl(const char*, int cmd, void*, fuse_file_info*, unsigned int, void* data)
{
    // The request numbers encode direction and size, so the kernel passes
    // them on as restricted ioctls; the number arrives as an int.
    switch (static_cast<unsigned>(cmd)) {
    case PPEXCL: return -take("EXCL", "EXCL");
    case PPCLAIM: return -take("CLAIM", "CLAIM");
    case PPRELEASE: return -take("RELEASE", "RELEASE");
    case PPSETMODE: {
        int mode;
        std::memcpy(&mode, data, sizeof mode);
        return -take("SETMODE " + std::to_string(mode), "SETMODE");
    }
    case PPWDATA: {
        unsigned char byte;
        std::memcpy(&byte, data, 1);
        return -take("WDATA " + std::to_string(byte), "WDATA");
    }
    default: {
        char line[40];
        std::snprintf(line, sizeof line, "ioctl 0x%x", static_cast<unsigned>(cmd));
        take(line, "other");
        return -ENOTTY;
    }
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_specs, nullptr) != 0)
        return 2;
    if (!options.log || (options.fail && !parse_rules(options.fail))) {
        std::fprintf(stderr, "usage: fake_parport --log=FILE [--fail=REQUEST:ERRNO[@N[-M]],...] [--gid=GID] "
                             "MOUNTPOINT -f -s\n");
        return 2;
    }
    log_fd = open(options.log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        std::perror(options.log);
        return 2;
    }
    fuse_operations operations{};
    operations.getattr = fp_getattr;
    operations.readdir = fp_readdir;
    operations.open = fp_open;
    operations.release = fp_release;
    operations.ioctl = fp_ioctl;
    const int result = fuse_main(args.argc, args.argv, &operations, nullptr);
    fuse_opt_free_args(&args);
    return result;
}
