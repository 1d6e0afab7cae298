// SPDX-License-Identifier: MIT
// The HTTP server of --web, with civetweb.  Every request passes the same
// gate: at most 64 at a time, at most 40 headers, the secret (or, without
// one, a loopback Host, so that a name that points elsewhere cannot reach
// the page), and for presses and the event stream a page of this origin.
// Each open page has its own worker thread that writes its events, so a
// page that stops reading holds up only itself; the program's thread only
// changes the one snapshot.
#include "remote/web_server.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <civetweb.h>

#include "machine/clock.h"
#include "machine/cp437.h"
#include "machine/quiet_thread.h"
#include "remote/web_page.h"

namespace lampcore {

namespace {

// Serves the page, passes its presses and replies to the program's queue, and streams the
// program's state back to it. Each request runs through Impl::handle on a civetweb worker: first
// the limits, then the secret or the Host, then the origin, and last the path. Presses go from
// press() into the RemoteQueue, while events() stays on its worker and writes a snapshot whenever
// the state has moved on. Workers share the two atomic counters and, under a mutex, the press
// allowances. The destructor ends the state first, so that open streams can finish before civetweb
// stops.
constexpr std::string_view cookie_name = "funkelwerk";

// Sent with every answer that has a body.
constexpr std::string_view guard_headers =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

// Writes s as a quoted JSON string. Angle brackets and & are escaped too because the menu is
// placed inside a script element, where a closing tag in a label would end the data. Bytes from
// 0x80 up pass unchanged, so the text must already be UTF-8.
void json_string(std::string& out, std::string_view s)
{
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
            if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// The key text of "71" or "0048": one byte, or 0 and a scan code.
std::optional<KeyText> key_of_hex(std::string_view hex)
{
    if (hex.size() != 2 && hex.size() != 4)
        return std::nullopt;
    KeyText key;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        // Both digits must be used up: "7g" parses as 7 but stops one short, and is refused.
        if (ec != std::errc{} || end != hex.data() + i + 2)
            return std::nullopt;
        key += static_cast<char>(v);
    }
    // Two bytes are a key only with a leading 0, so "0048" passes and "4800" does not. A single 0
    // is refused below, being the start of such a pair without its scan code.
    if (key.size() == 2 && key[0] != '\0')
        return std::nullopt;
    if (key.size() == 1 && key[0] == '\0')
        return std::nullopt;
    return key;
}

// The page's script compares these words to choose a button's section and whether it acts on
// pointerdown, so both have to change together.
const char* kind_name(RemoteButton::Kind k)
{
    switch (k) {
    case RemoteButton::Kind::command: return "command";
    case RemoteButton::Kind::own_pattern: return "own";
    case RemoteButton::Kind::tap: return "tap";
    case RemoteButton::Kind::faster: return "faster";
    case RemoteButton::Kind::slower: return "slower";
    }
    return "command";
}

// The script shows and hides its sections by these words; any_key goes out as "key".
const char* asking_name(Asking a)
{
    switch (a) {
    case Asking::keys: return "keys";
    case Asking::reply: return "reply";
    case Asking::any_key: return "key";
    case Asking::farewell: return "farewell";
    }
    return "keys";
}

// to_chars gives the shortest digits that read back as the same double, with a point whatever the
// locale, as JSON needs. 64 bytes hold any double in this form.
std::string number_text(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string state_json(const RemoteSnapshot& s)
{
    std::string j = "{\"v\":" + std::to_string(s.version) + ",\"lamps\":" + std::to_string(s.lamps) +
                    ",\"lamps_ns\":" + std::to_string(s.lamps_ns) + ",\"pattern\":";
    json_string(j, s.pattern);
    char interval[32];
    // Formatted in the field's own type. By way of number_text it would become a double first, and
    // a float 0.1 would print as 0.10000000149011612.
    const auto r = std::to_chars(interval, interval + sizeof interval, s.interval);
    j += ",\"interval\":" + std::string(interval, r.ptr);
    // JSON has no infinity or NaN; one of them would make JSON.parse fail on the whole snapshot,
    // so it goes out as 0.
    j += ",\"seconds\":" + number_text(std::isfinite(s.step_seconds) ? s.step_seconds : 0);
    j += ",\"asking\":\"";
    j += asking_name(s.asking);
    j += "\",\"prompt\":";
    json_string(j, s.prompt);
    j += ",\"refusal\":";
    json_string(j, s.refusal);
    j += s.ended ? ",\"ended\":true}" : ",\"ended\":false}";
    return j;
}

std::string menu_json(const WebSettings& w)
{
    std::string j = "{\"title\":";
    json_string(j, w.title);
    j += ",\"buttons\":[";
    bool first = true;
    for (const RemoteButton& b : w.buttons) {
        if (!first)
            j += ',';
        first = false;
        j += "{\"kind\":\"";
        j += kind_name(b.kind);
        j += "\",\"key\":\"" + hex_text(b.key) + "\",\"caption\":";
        json_string(j, b.caption);
        j += ",\"label\":";
        json_string(j, b.label);
        j += '}';
    }
    j += "]}";
    return j;
}

// Counts the requests being answered.
struct Counted {
    std::atomic<int>& n;
    // The count as it was with this request added. The limit is checked against this number and
    // not a second read of n, which other workers may have changed since.
    int now;
    explicit Counted(std::atomic<int>& c) : n(c), now(++c) {}
    ~Counted() { --n; }
};

struct Bucket {
    // A new sender starts with a full allowance; at_ns 0 marks a bucket not used yet, for which no
    // refill is worked out.
    double tokens = web_presses_per_second;
    std::int64_t at_ns = 0;
};

void send_status(mg_connection* c, int code, const char* reason)
{
    mg_printf(c, "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", code, reason);
}

void send_body(mg_connection* c, std::string_view type, std::string_view body)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                       std::string(guard_headers) + "\r\n";
    head += body;
    mg_write(c, head.data(), head.size());
}

}  // namespace

struct WebServer::Impl {
    WebSettings settings;
    RemoteState& state;
    RemoteQueue& keys;
    std::string page;
    mg_context* ctx = nullptr;
    std::atomic<int> active{0};
    // The destructor watches this to see when the last stream has written its end.
    std::atomic<int> streams{0};  // event streams being written
    std::mutex buckets_mutex;
    std::map<std::string, Bucket> buckets;

    // The page is built from the member settings, since s has been moved from by then. This relies
    // on settings being declared before page, as members are initialised in the order of their
    // declaration.
    Impl(WebSettings s, RemoteState& st, RemoteQueue& k)
        : settings(std::move(s)), state(st), keys(k), page(web_page_html(settings.title, menu_json(settings)))
    {
    }

    // The port has to be there and match: with port 8080, "localhost:8080" is accepted and
    // "localhost" alone is not. The configured address counts as well as the three loopback names.
    bool host_is_loopback(std::string_view host) const
    {
        const std::string port = ":" + std::to_string(settings.spec.port);
        for (std::string_view name : {std::string_view("127.0.0.1"), std::string_view("localhost"),
                                      std::string_view("[::1]"), std::string_view(settings.spec.address)})
            if (host == std::string(name) + port)
                return true;
        return false;
    }

    bool cookie_admits(mg_connection* c) const
    {
        const char* cookies = mg_get_header(c, "Cookie");
        if (!cookies)
            return false;
        char value[300];
        const int n = mg_get_cookie(cookies, std::string(cookie_name).c_str(), value, sizeof value);
        // n is the length of the value, and negative if the cookie is absent or does not fit the
        // buffer. An empty value is refused as well.
        return n > 0 && tokens_equal(std::string_view(value, static_cast<std::size_t>(n)), settings.token);
    }

    // The secret in the address of a first visit.
    bool query_admits(const mg_request_info* ri) const
    {
        if (!ri->query_string)
            return false;
        char value[300];
        const int n = mg_get_var(ri->query_string, std::strlen(ri->query_string), "token", value, sizeof value);
        return n > 0 && tokens_equal(std::string_view(value, static_cast<std::size_t>(n)), settings.token);
    }

    // The request comes from a page of this server (or names no origin,
    // as a browser's own requests for the page and its events do).
    bool same_origin(mg_connection* c, bool required) const
    {
        const char* origin = mg_get_header(c, "Origin");
        const char* host = mg_get_header(c, "Host");
        if (!origin)
            return !required;
        return host && std::string_view(origin) == "http://" + std::string(host);
    }

    // The tap key is a tap, timed by its arrival, not by when the program
    // looks at its keys next.
    bool is_tap_key(const KeyText& key) const
    {
        for (const RemoteButton& b : settings.buttons)
            if (b.kind == RemoteButton::Kind::tap && b.key == key)
                return true;
        return false;
    }

    // A token bucket for each sender's address: a press costs one token, and
    // web_presses_per_second is both the refill rate and the most it holds. Half a second of rest
    // thus gives back half a full bucket.
    bool take_press(const char* who)
    {
        std::lock_guard lock(buckets_mutex);
        // Bounds the map at 256 addresses. The 257th empties it, after which everyone starts again
        // with a full allowance.
        if (buckets.size() >= 256 && !buckets.contains(who))
            buckets.clear();
        Bucket& b = buckets[who];
        const std::int64_t now = monotonic_ns();
        if (b.at_ns != 0)
            b.tokens = std::min<double>(web_presses_per_second,
                                        b.tokens + static_cast<double>(now - b.at_ns) * 1e-9 * web_presses_per_second);
        b.at_ns = now;
        // A refused press takes nothing, and the part of a token gathered so far stays for the
        // next try.
        if (b.tokens < 1)
            return false;
        b.tokens -= 1;
        return true;
    }

    // The body of a POST, at most web_max_body bytes; nullopt when larger.
    static std::optional<std::string> read_body(mg_connection* c, const mg_request_info* ri)
    {
        // civetweb gives a negative length when the request states none, so a body without
        // Content-Length is refused like one that is too large.
        if (ri->content_length < 0 || ri->content_length > static_cast<long long>(web_max_body))
            return std::nullopt;
        std::string body(static_cast<std::size_t>(ri->content_length), '\0');
        std::size_t got = 0;
        while (got < body.size()) {
            // mg_read may deliver less than asked for, hence the loop. 0 or less means the
            // connection ended or failed before the stated length came, and a partial body is not
            // used.
            const int n = mg_read(c, body.data() + got, body.size() - got);
            if (n <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return body;
    }

    // Checks run from the request to the program: form of the body, state, allowance, queue. So a
    // malformed or untimely press costs no token, while one that finds the queue full has already
    // spent its own. The number returned is the status that was sent.
    int press(mg_connection* c, const mg_request_info* ri, bool reply)
    {
        const std::optional<std::string> body = read_body(c, ri);
        if (!body) {
            send_status(c, 413, "Payload Too Large");
            return 413;
        }
        RemoteInput in;
        if (reply) {
            // A reply is one line of text, so control characters are refused, line breaks among
            // them. Bytes from 0x80 up pass as parts of UTF-8 characters.
            for (unsigned char ch : *body)
                if (ch < 0x20 || ch == 0x7F) {
                    send_status(c, 400, "Bad Request");
                    return 400;
                }
            in.kind = RemoteInput::Kind::line;
            in.text = cp437_from_utf8(*body);
        } else {
            const std::optional<KeyText> key = key_of_hex(*body);
            if (!key) {
                send_status(c, 400, "Bad Request");
                return 400;
            }
            in.text = *key;
            if (is_tap_key(*key))
                in.kind = RemoteInput::Kind::tap;
        }
        const RemoteSnapshot s = state.live();
        // A reply is taken only while the program asks for one; a key is taken in every state but
        // the farewell and the end.
        if (s.ended || s.asking == Asking::farewell || (reply && s.asking != Asking::reply)) {
            send_status(c, 409, "Conflict");
            return 409;
        }
        if (!take_press(ri->remote_addr)) {
            send_status(c, 429, "Too Many Requests");
            return 429;
        }
        in.at_ns = monotonic_ns();
        if (!keys.offer(std::move(in))) {
            send_status(c, 503, "Service Unavailable");
            return 503;
        }
        send_status(c, 204, "No Content");
        return 204;
    }

    int events(mg_connection* c)
    {
        // Counted for as long as the stream is open, whichever way the loop is left.
        const Counted stream(streams);
        mg_printf(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n%.*s\r\n",
                  static_cast<int>(guard_headers.size()), guard_headers.data());
        using Clock = RemoteState::Clock;
        // A number no snapshot has reached, so the first one differs from it and a newly opened
        // page gets the whole state.
        std::uint64_t seen = ~std::uint64_t{0};
        for (;;) {
            // The state is published at most 60 times a second, always the
            // newest; a quiet stream gets a comment now and then.
            const RemoteSnapshot s = state.wait_past(seen, Clock::now() + std::chrono::seconds(15));
            // An unchanged version means the 15 seconds ran out. The page ignores a line that
            // starts with a colon, but writing it shows whether the connection still stands. The
            // end is sent as data even if the version is the same.
            const std::string text =
                s.version == seen && !s.ended ? std::string(": \n\n") : "data: " + state_json(s) + "\n\n";
            // The write comes before the look at ended, so the page receives the last snapshot
            // before the stream closes.
            if (mg_write(c, text.data(), text.size()) <= 0 || s.ended)
                break;
            seen = s.version;
        }
        return 200;
    }

    int handle(mg_connection* c)
    {
        // Taken before anything else and given back on every return. An event stream holds its
        // place among the connections until it closes.
        const Counted count(active);
        const mg_request_info* ri = mg_get_request_info(c);
        if (count.now > web_max_connections) {
            send_status(c, 503, "Service Unavailable");
            return 503;
        }
        if (ri->num_headers > static_cast<int>(web_max_headers)) {
            send_status(c, 431, "Request Header Fields Too Large");
            return 431;
        }
        const std::string_view method = ri->request_method;
        const std::string_view uri = ri->local_uri ? ri->local_uri : "";
        const bool post = method == "POST";
        if (!post && method != "GET") {
            send_status(c, 405, "Method Not Allowed");
            return 405;
        }
        if (settings.token.empty()) {
            const char* host = mg_get_header(c, "Host");
            if (!host || !host_is_loopback(host)) {
                send_status(c, 403, "Forbidden");
                return 403;
            }
        } else if (!cookie_admits(c)) {
            // A first visit with the secret in its address gets it as a cookie and is sent on to
            // "/", which drops it from the address shown. This works for GET of "/" alone; other
            // requests need the cookie. Max-Age is 30 days: 30 * 86400 = 2592000 seconds.
            if (!post && uri == "/" && query_admits(ri)) {
                mg_printf(c,
                          "HTTP/1.1 303 See Other\r\nLocation: /\r\nSet-Cookie: %.*s=%s; Path=/; Max-Age=2592000; "
                          "HttpOnly; SameSite=Lax\r\nContent-Length: 0\r\nConnection: close\r\n%.*s\r\n",
                          static_cast<int>(cookie_name.size()), cookie_name.data(), settings.token.c_str(),
                          static_cast<int>(guard_headers.size()), guard_headers.data());
                return 303;
            }
            send_status(c, 403, "Forbidden");
            return 403;
        }
        const bool needs_origin = post;
        if ((post || uri == "/events") && !same_origin(c, needs_origin)) {
            send_status(c, 403, "Forbidden");
            return 403;
        }
        if (post && uri == "/key")
            return press(c, ri, false);
        if (post && uri == "/reply")
            return press(c, ri, true);
        if (!post && uri == "/") {
            send_body(c, "text/html; charset=utf-8", page);
            return 200;
        }
        if (!post && uri == "/page.css") {
            send_body(c, "text/css; charset=utf-8", web_page_css);
            return 200;
        }
        if (!post && uri == "/page.js") {
            send_body(c, "text/javascript; charset=utf-8", web_page_js);
            return 200;
        }
        if (!post && uri == "/events")
            return events(c);
        // A known path with the wrong method ends here too, such as GET /key.
        send_status(c, 404, "Not Found");
        return 404;
    }
};

namespace {

// civetweb takes a result other than 0 as a request already answered and does nothing more with
// it.
int on_request(mg_connection* c, void* data) { return static_cast<WebServer::Impl*>(data)->handle(c); }

// The page's events are server-sent: every WebSocket upgrade is refused,
// whatever its origin, with the same 403 as any other refusal.
int on_upgrade(const mg_connection* c, void*)
{
    send_status(const_cast<mg_connection*>(c), 403, "Forbidden");
    return 1;
}

// The server's threads give way to the program's: a page is shown a little
// later rather than a step ending late.
void* on_thread_start(const mg_context*, int)
{
    // On Linux this sets the nice value of the calling thread alone, since it is given the
    // thread's id and not the process's.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) != 0) {
        // Then at the same priority; nothing more to do.
    }
    return nullptr;
}

// civetweb's own messages would land on the terminal's screen.
int on_log(const mg_connection*, const char*) { return 1; }

}  // namespace

WebServer::WebServer(WebSettings settings, RemoteState& state, RemoteQueue& keys)
    : impl_(std::make_unique<Impl>(std::move(settings), state, keys))
{
    Impl& w = *impl_;
    // Has to be matched by one mg_exit_library: in the destructor, or below if the start fails.
    mg_init_library(0);
    const std::string where = w.settings.spec.address + ":" + std::to_string(w.settings.spec.port);
    // A few threads beyond the limit, so that a request past it is answered.
    const std::string threads = std::to_string(web_max_connections + 8);
    // Names and values in turn, closed by nullptr. The array points into where and threads, so
    // both strings have to live until mg_start2 returns.
    const char* options[] = {
        "listening_ports",
        where.c_str(),
        "num_threads",
        threads.c_str(),
        "max_request_size",
        "8192",
        "request_timeout_ms",
        "5000",
        "enable_keep_alive",
        "no",
        "enable_directory_listing",
        "no",
        "access_control_allow_origin",
        "",
        "listen_backlog",
        "64",
        nullptr,
    };
    mg_callbacks callbacks{};
    callbacks.log_message = on_log;
    callbacks.init_thread = on_thread_start;
    mg_init_data init{&callbacks, &w, options};
    unsigned code = 0;
    char text[256] = "";
    mg_error_data error{&code, text, sizeof text};
    // The server's threads take no signals: the program's thread does.
    state.start_publishing(web_updates_per_second);
    // New threads inherit the signal mask of the one that creates them, so blocking during the
    // start is enough for all of the server's threads.
    w.ctx = with_signals_blocked([&] { return mg_start2(&init, &error); });
    // A constructor that throws gets no destructor call, so the library is released here.
    if (!w.ctx) {
        mg_exit_library();
        throw RemoteError("--web: " + where + " l\u00E4sst sich nicht belegen (" + text +
                          "); ist der Port schon belegt, einen anderen nehmen");
    }
    // "/" covers every path below it, so handle() alone decides what exists.
    mg_set_request_handler(w.ctx, "/", on_request, &w);
    mg_set_websocket_handler(w.ctx, "/", on_upgrade, nullptr, nullptr, nullptr, &w);
}

WebServer::~WebServer()
{
    // The open pages get the end before the server stops; a page that does
    // not read is not waited for past a second.
    impl_->state.end();
    const std::int64_t until = monotonic_ns() + 1'000'000'000;
    // Looks every 5 ms for the streams to finish, for one second at most.
    while (impl_->streams > 0 && monotonic_ns() < until) {
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    // mg_stop returns once the server's threads have ended. Until then they use the Impl behind
    // the handlers' pointer, so it must not be freed earlier.
    mg_stop(impl_->ctx);
    mg_exit_library();
}

std::string WebServer::address() const
{
    const Impl& w = *impl_;
    // With a secret set, the address carries it as the token parameter that query_admits reads on
    // the first visit.
    std::string a = "http://" + w.settings.spec.address + ":" + std::to_string(w.settings.spec.port) + "/";
    if (!w.settings.token.empty())
        a += "?token=" + w.settings.token;
    return a;
}

bool web_server_built() { return true; }

}  // namespace lampcore
