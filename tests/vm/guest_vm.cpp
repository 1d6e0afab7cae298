// SPDX-License-Identifier: MIT
// The test machine: its initramfs, qemu, the command line and the monitor.
#include "guest_vm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace funkelwerk_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An initramfs in the kernel's "newc" cpio format.
class Cpio {
public:
    // The octal modes carry the file type in their upper bits, as in st_mode: 040000 is a
    // directory, 0100000 a regular file; the rest are the permissions.
    void directory(const std::string& path) { entry(path, 040755, {}); }
    void file(const std::string& path, const std::string& data, bool executable)
    {
        entry(path, executable ? 0100755 : 0100644, data);
    }
    // Ends the archive with the entry the format asks for last. The bytes are moved out, so call
    // it once, after every directory and file.
    std::string finish()
    {
        entry("TRAILER!!!", 0, {});
        return std::move(out_);
    }

private:
    // Appends one entry: header, name with its zero byte, padding, data, padding. The magic and 13
    // fields of 8 hex digits make 110 characters; the 111th byte of the buffer is snprintf's zero,
    // which must not get into the archive.
    void entry(const std::string& path, unsigned mode, const std::string& data)
    {
        // Names are stored relative to the root of the initramfs: "/init" becomes "init".
        const std::string name = path.starts_with("/") ? path.substr(1) : path;
        char header[111];
        // The name's length counts its zero byte, hence the + 1. The number raised for each entry
        // keeps the inodes distinct, so that no two files look like links to one.
        std::snprintf(header, sizeof header, "070701%08X%08X%08X%08X%08X%08X%08zX%08X%08X%08X%08X%08zX%08X", ++inode_,
                      mode, 0u, 0u, 1u, 0u, data.size(), 0u, 0u, 0u, 0u, name.size() + 1, 0u);
        out_.append(header, 110);
        out_ += name;
        out_ += '\0';
        // For "init" the header and name take 110 + 5 = 115 bytes, so one zero byte follows and
        // the data starts at 116.
        pad();
        out_ += data;
        pad();
    }
    // Fills up to a multiple of 4. The outer % 4 turns the 4 of an already aligned size into 0.
    // Each entry ends aligned, so the size of the whole archive can stand for the offset within
    // the entry.
    void pad() { out_.append((4 - out_.size() % 4) % 4, '\0'); }

    std::string out_;
    unsigned inode_ = 0;
};

std::string whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// Every directory above a path, from the top.
void add_parents(std::set<std::string>& dirs, const std::string& path)
{
    // The search starts behind the leading slash, so "/" itself is not added:
    // "/lib/modules/ppdev.ko" gives "/lib" and "/lib/modules".
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        dirs.insert(path.substr(0, slash));
}

// Tries again every 10 ms, because qemu makes its sockets only some time after its process has
// started. Gives a descriptor the caller must close, or -1 when the time is up; one attempt is
// made in any case.
int connect_unix(const std::string& path, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        if (Clock::now() > end)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
}

void write_all(int fd, const std::string& data)
{
    // A write may take only part of the data, so it goes on from the first byte not yet taken; one
    // interrupted by a signal is repeated.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the test machine does not take input");
        done += static_cast<std::size_t>(n);
    }
}

// Reads from fd into buffer until it holds end; the text up to and with end.
std::string read_until(int fd, std::string& buffer, const std::string& end, std::chrono::milliseconds timeout)
{
    // The deadline holds for the whole call, not for each read, so a guest that keeps printing
    // without the end mark still times out.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the first read: an earlier read may already have brought
        // this answer. What follows the end mark stays in it for the next call.
        const std::size_t at = buffer.find(end);
        if (at != std::string::npos) {
            std::string text = buffer.substr(0, at + end.size());
            buffer.erase(0, at + end.size());
            return text;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("no answer from the test machine within " + std::to_string(timeout.count()) +
                                     " ms; so far: " + buffer);
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll both go back to the top, where the time left decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            throw std::runtime_error("the test machine has gone; so far: " + buffer);
        if (n > 0)
            buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// A JSON string's text for a QMP command.
std::string json_string(const std::string& text)
{
    // Only quotes and backslashes are escaped, so the text must hold no control characters such as
    // line breaks.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The string value of "return" in a QMP answer, with its escapes undone.
std::string qmp_return_string(const std::string& answer)
{
    // The key with its colon, one space and opening quote is 11 characters long, which is where
    // the text begins. An answer whose "return" is not a string, such as {}, gives an empty text.
    const std::size_t key = answer.find("\"return\": \"");
    if (key == std::string::npos)
        return {};
    std::string text;
    for (std::size_t i = key + 11; i < answer.size() && answer[i] != '"'; ++i) {
        if (answer[i] == '\\' && i + 1 < answer.size()) {
            const char e = answer[++i];
            text += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            text += answer[i];
        }
    }
    return text;
}

// The busybox prepare.sh checked.
std::string busybox_path()
{
    const char* chosen = std::getenv("FUNKELWERK_VM_BUSYBOX");
    // A variable that is set but empty counts as not set.
    return chosen && *chosen ? chosen : BUSYBOX;
}

}  // namespace

VmAssets read_vm_assets()
{
    const char* required_variable = std::getenv("FUNKELWERK_VM_REQUIRED");
    const bool required = required_variable && std::string(required_variable) == "1";
    VmAssets assets;
    std::ifstream in(VM_STATE_FILE);
    std::string word, rest;
    // Taken both when the file is missing and when it is empty.
    if (!(in >> word)) {
        assets.failure = std::string("no ") + VM_STATE_FILE + ": the test vm_prepare did not run or failed";
        return assets;
    }
    // The file is one word and the text after it: "skip no qemu" gives the word "skip" and the
    // reason "no qemu".
    std::getline(in >> std::ws, rest);
    if (word == "assets")
        assets.dir = rest;
    else if (word == "skip" && required)
        assets.failure = "the test machine cannot run here: " + rest +
                         "; FUNKELWERK_VM_REQUIRED=1 (set by ./dev test) makes that a failure";
    else if (word == "skip")
        assets.skip_reason = "the test machine cannot run here: " + rest;
    else
        assets.failure = "cannot read " + std::string(VM_STATE_FILE);
    return assets;
}

std::vector<GuestFile> programs_with_libraries(const std::vector<std::string>& host_paths)
{
    std::vector<GuestFile> files;
    // "libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" or "/lib64/ld-linux-x86-64.so.2 (0x...)"
    const std::regex library(R"(^\s*(?:\S+ => )?(/\S+) \(0x[0-9a-f]+\))");
    for (const std::string& path : host_paths) {
        // A path without a slash works too: npos + 1 is 0, so the whole name is kept.
        files.push_back({path, "/usr/bin/" + path.substr(path.rfind('/') + 1)});
        FILE* ldd = popen(("ldd '" + path + "' 2>/dev/null").c_str(), "r");
        if (!ldd)
            throw std::runtime_error("cannot run ldd");
        char line[1024];
        while (std::fgets(line, sizeof line, ldd)) {
            std::cmatch m;
            // Lines without an absolute path, such as that of linux-vdso, do not match. A library
            // used by several programs is listed several times; the GuestVm constructor places it
            // once.
            if (std::regex_search(line, m, library))
                files.push_back({m[1], m[1]});
        }
        pclose(ldd);
    }
    return files;
}

// Packs the initramfs, starts qemu, connects to its two sockets and waits for the guest. An
// exception on the way does not leave the constructor: its text goes to failure_ and booted_ stays
// false.
GuestVm::GuestVm(const VmAssets& assets, const std::vector<GuestFile>& files)
{
    const auto start = Clock::now();
    try {
        std::vector<GuestFile> all = {
            {GUEST_INIT, "/init"},
            {busybox_path(), "/bin/busybox"},
            {assets.dir + "/de.kmap", "/etc/de.kmap"},
        };
        for (const char* module : {"parport", "parport_pc", "ppdev", "configfs", "gpio-sim"})
            all.push_back({assets.dir + "/modules/" + module + ".ko", std::string("/lib/modules/") + module + ".ko"});
        all.insert(all.end(), files.begin(), files.end());
        std::set<std::string> dirs{"/tmp", "/dev", "/proc", "/sys"};
        for (const GuestFile& f : all)
            add_parents(dirs, f.guest_path);
        Cpio cpio;
        // The kernel unpacks entries in order and does not create missing directories. The set is
        // sorted, so "/lib" comes before "/lib/modules", and all of them before the files.
        for (const std::string& d : dirs)
            cpio.directory(d);
        std::set<std::string> placed;
        for (const GuestFile& f : all) {
            // The first file for a guest path wins, so the machine's own files, listed first,
            // cannot be replaced by the caller's.
            if (!placed.insert(f.guest_path).second)
                continue;
            // stat and the reading both follow symbolic links, so a linked library arrives as a
            // regular file under the link's name.
            struct stat st {};
            stat(f.host_path.c_str(), &st);
            cpio.file(f.guest_path, whole_file(f.host_path), (st.st_mode & 0111) != 0);
        }
        {
            // The block closes the stream, so the archive is completely written before qemu opens
            // it.
            std::ofstream out(dir_.file("initrd"), std::ios::binary);
            out << cpio.finish();
        }

        // TCG with a translation cache of 64 MB and 512 MB of memory: the
        // initramfs is held twice while the kernel unpacks it, and that of the
        // sanitizer build's programs with their libraries is some 70 MB; a
        // guest touches only what it uses of the rest, so many machines still
        // run side by side.
        // no_timer_check: on a loaded host the kernel's check of the timer
        // interrupt fails under TCG and panics the boot.
        qemu_ = std::make_unique<Child>(
            std::vector<std::string>{QEMU,
                                     "-accel",
                                     "tcg,tb-size=64",
                                     "-nodefaults",
                                     "-no-reboot",
                                     "-m",
                                     "512",
                                     "-display",
                                     "none",
                                     "-kernel",
                                     assets.dir + "/vmlinux",
                                     "-initrd",
                                     dir_.file("initrd"),
                                     "-append",
                                     "console=ttyS0 quiet panic=-1 cryptomgr.notests no_timer_check",
                                     "-chardev",
                                     "file,id=log,path=" + dir_.file("console.log"),
                                     "-serial",
                                     "chardev:log",
                                     "-chardev",
                                     "socket,id=channel,server=on,wait=off,path=" + dir_.file("channel"),
                                     "-serial",
                                     "chardev:channel",
                                     "-chardev",
                                     "socket,id=monitor,server=on,wait=off,path=" + dir_.file("monitor"),
                                     "-mon",
                                     "chardev=monitor,mode=control",
                                     "-chardev",
                                     "null,id=printer",
                                     "-device",
                                     "isa-parallel,chardev=printer"});
        channel_fd_ = connect_unix(dir_.file("channel"), 30s);
        monitor_fd_ = connect_unix(dir_.file("monitor"), 30s);
        if (channel_fd_ < 0 || monitor_fd_ < 0)
            throw std::runtime_error("qemu did not start: " + qemu_->err());
        read_until(monitor_fd_, monitor_buffer_, "\n", 30s);  // the greeting
        // QMP accepts no other command before this one.
        qmp(R"({"execute": "qmp_capabilities"})");
        // Generous: under TCG on a loaded machine the boot takes several times its 2.5 s.
        read_channel_until("@@ready@@\n", 120s);
        booted_ = true;
    } catch (const std::exception& e) {
        failure_ = e.what();
    }
    boot_seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
}

// The members go after this body in reverse order of declaration: qemu_ before dir_, which holds
// its sockets and log.
GuestVm::~GuestVm()
{
    if (channel_fd_ >= 0)
        close(channel_fd_);
    if (monitor_fd_ >= 0)
        close(monitor_fd_);
}

std::string GuestVm::failure() const
{
    std::string log = read_file(dir_.file("console.log"));
    // Keeps the last 3000 bytes, where the reason for a failed boot is most likely to be.
    if (log.size() > 3000)
        log = log.substr(log.size() - 3000);
    return failure_ + (qemu_ ? "\nqemu: " + qemu_->err() : "") + "\nconsole:\n" + log;
}

std::string GuestVm::read_channel_until(const std::string& end, std::chrono::milliseconds timeout)
{
    return read_until(channel_fd_, channel_buffer_, end, timeout);
}

// Sends the line and reads up to the closing mark. From "hello\n@@rc=0@@\n" come the output
// "hello" and the exit code 0. The output itself must have no line ending in "@@", which would end
// the reading early.
GuestResult GuestVm::run(const std::string& command, std::chrono::milliseconds timeout)
{
    if (command.find('\n') != std::string::npos)
        throw std::invalid_argument("one line of shell only");
    write_all(channel_fd_, command + "\n");
    std::string text = read_channel_until("@@\n", timeout);
    // Searched from the end, so that the same text within the output is not taken for the mark. It
    // is 6 characters long, and stoi stops at the "@@" behind the number.
    const std::size_t mark = text.rfind("\n@@rc=");
    if (mark == std::string::npos)
        throw std::runtime_error("garbled answer: " + text);
    return {std::stoi(text.substr(mark + 6)), text.substr(0, mark)};
}

std::string GuestVm::qmp(const std::string& json)
{
    write_all(monitor_fd_, json + "\n");
    for (;;) {
        // Events may come between a command and its answer, so lines are read until one holds a
        // return or an error. The 60 s apply to each line.
        std::string line = read_until(monitor_fd_, monitor_buffer_, "\n", 60s);
        if (line.find("\"return\"") != std::string::npos)
            return line;
        if (line.find("\"error\"") != std::string::npos)
            throw std::runtime_error("qemu monitor: " + line);
        // an event: read on
    }
}

std::string GuestVm::monitor(const std::string& command)
{
    return qmp_return_string(
        qmp(R"({"execute": "human-monitor-command", "arguments": {"command-line": )" + json_string(command) + "}}"));
}

int GuestVm::port_data()
{
    // Only the data register: reading the status register has side effects.
    const std::string answer = monitor("i /b 0x378");
    std::smatch m;
    if (!std::regex_search(answer, m, std::regex(R"(= 0x([0-9a-fA-F]+))")))
        return -1;
    // An answer ending in "= 0x5a" gives 90. One byte is read, so -1 cannot be mistaken for a
    // value of the port.
    return std::stoi(m[1], nullptr, 16);
}

// Returns once qemu has answered; it does not wait until the guest has read the key.
void GuestVm::sendkey(const std::string& key) { monitor("sendkey " + key); }

}  // namespace funkelwerk_test
