/*
 * Relays bytes between accepted clients and a target port on loopback, with one thread running
 * Serve. The public methods don't touch the connections: they set flags in State under its mutex,
 * write to a pipe where the thread must react at once, and in some cases wait on a condition
 * variable. Serve reads the flags at the top of each round, polls with the mutex released, then
 * moves data and applies a pending cut. Sockets of a pair are opened, used and closed on that
 * thread alone.
 */
#include "TcpProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace {
constexpr std::size_t kMaxConnections = 16;
// Tested before a read of up to 65536 bytes, so one direction can reach 1048576 + 65536 = 1114112
// bytes before its pair is left out of the poll.
constexpr std::size_t kMaxHeld = 1 << 20; // bytes held per direction during a stall
// A cut connection's server side is kept until the server answered, at most this long.
constexpr auto kDrainLimit = std::chrono::seconds(5);
// The program's pieces kept for sentWith, at most: a test sends a few hundred.
constexpr std::size_t kMaxKeptPieces = 100000;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket listening on 127.0.0.1:port (0: a free one); -1 on failure.
int Listen(int port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address = Loopback(port);
    // SO_REUSEADDR lets Serve bind the same port again after a refusal, while earlier connections
    // on it may still be in TIME_WAIT.
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

// Repeats send until everything is out, since one call may take only part. MSG_NOSIGNAL turns a
// closed peer into a false result; without it SIGPIPE would end the whole test process.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}
} // namespace

struct TcpProxy::State {
    struct Pair {
        int client = -1;
        int server = -1;
        std::string heldUp;    // client to server, during a stall
        std::string heldDown;  // server to client
        bool draining = false; // cut: only the server's answer is awaited, and dropped
        std::chrono::steady_clock::time_point drainUntil;
    };
    // Guards the fields below. Serve holds it for its whole round except during poll, so the
    // public methods get in only then.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Pair> pairs;
    // Empty when no cut is awaited; Serve clears it on the first match, so one request cuts one
    // connection.
    std::string cutText;
    bool cutDone = false;
    bool refuseAfterCut = false;
    bool refusing = false;
    bool stalled = false;
    bool heldInput = false;
    bool closeAll = false;
    bool stop = false;
    int accepted = 0;
    std::vector<std::string> sent; // what the program sent, piece by piece
};

TcpProxy::TcpProxy(int targetPort) : m_state(std::make_unique<State>())
{
    m_listener = Listen(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("TcpProxy: cannot listen on 127.0.0.1");
    // The system chose the port, and it is kept because Serve needs the same number to listen
    // again after a refusal. The thread starts last, once everything it uses is ready.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, targetPort] { Serve(targetPort); });
}

TcpProxy::~TcpProxy()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    Wake();
    // Serve closes and reopens the listener and reads the pipe, so the descriptors may be closed
    // here only after it has ended.
    m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void TcpProxy::Wake()
{
    const char byte = 1;
    // The result can be ignored: the write fails without blocking when the pipe is full, and a
    // full pipe already makes poll return.
    [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &byte, 1);
}

void TcpProxy::cutAnswerAfter(std::string text, bool thenRefuse)
{
    // No wake is needed, as Serve looks at the text only when a client's data arrives, and takes
    // the mutex before that.
    std::lock_guard lock(m_state->mutex);
    m_state->cutText = std::move(text);
    m_state->cutDone = false;
    m_state->refuseAfterCut = thenRefuse;
}

void TcpProxy::refuse(bool on)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->refusing = on;
    }
    Wake();
}

bool TcpProxy::cut() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cutDone;
}

void TcpProxy::stall(bool on)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stalled = on;
        // Reset on every call, so waitForHeldInput reports input of the current stall and not of
        // an earlier one.
        m_state->heldInput = false;
    }
    Wake();
}

bool TcpProxy::waitForHeldInput(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    // The flag is tested before waiting, so input that was held before this call counts too.
    return m_state->changed.wait_for(lock, timeout, [this] { return m_state->heldInput; });
}

void TcpProxy::closeAll()
{
    std::unique_lock lock(m_state->mutex);
    m_state->closeAll = true;
    lock.unlock();
    Wake();
    lock.lock();
    // Serve clears the flag after closing the pairs, so on return the connections are gone, unless
    // the five seconds ran out first.
    m_state->changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_state->closeAll; });
}

int TcpProxy::accepted() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->accepted;
}

int TcpProxy::sentWith(const std::string& text) const
{
    std::lock_guard lock(m_state->mutex);
    int pieces = 0;
    for (const std::string& piece : m_state->sent)
        pieces += piece.find(text) != std::string::npos;
    return pieces;
}

void TcpProxy::Serve(int targetPort)
{
    State& state = *m_state;
    std::vector<char> buffer(1 << 16);
    const auto closePair = [](State::Pair& pair) {
        if (pair.client >= 0)
            ::close(pair.client);
        if (pair.server >= 0)
            ::close(pair.server);
        pair.client = pair.server = -1;
    };
    std::unique_lock lock(state.mutex);
    while (!state.stop) {
        if (state.closeAll) {
            for (auto& pair : state.pairs)
                closePair(pair);
            state.pairs.clear();
            state.closeAll = false;
            state.changed.notify_all();
        }
        // Refusing, nothing listens on the port: a connection to it is refused
        // as one to a server that is down, and libpq goes on to the next host.
        if (state.refusing && m_listener >= 0) {
            ::close(m_listener);
            m_listener = -1;
        } else if (!state.refusing && m_listener < 0) {
            // If the port can't be bound, the listener stays -1 and the next round tries again;
            // poll skips negative descriptors meanwhile.
            m_listener = Listen(m_port);
        }
        // Slot 0 is the pipe, slot 1 the listener, and pair i has its client at 2 + 2i and its
        // server at 3 + 2i: pair 1 uses slots 4 and 5. The pairs must keep their order until the
        // results have been read.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        // At the limit new connections stay in the listener's backlog until a pair is gone.
        if (state.pairs.size() >= kMaxConnections)
            fds[1].fd = -1;
        for (auto& pair : state.pairs) {
            if (!state.stalled) {
                // What a stall held back goes on now, in order.
                if (!pair.heldUp.empty() && pair.server >= 0)
                    WriteAll(pair.server, pair.heldUp.data(), pair.heldUp.size());
                if (!pair.heldDown.empty() && pair.client >= 0)
                    WriteAll(pair.client, pair.heldDown.data(), pair.heldDown.size());
                pair.heldUp.clear();
                pair.heldDown.clear();
            }
            const bool full = pair.heldUp.size() > kMaxHeld || pair.heldDown.size() > kMaxHeld;
            fds.push_back({full ? -1 : pair.client, POLLIN, 0});
            fds.push_back({full ? -1 : pair.server, POLLIN, 0});
        }
        lock.unlock();
        // The timeout brings the loop round about every 100 ms even without traffic, which the
        // drain limit and a retried listener depend on.
        const int ready = ::poll(fds.data(), fds.size(), 100);
        lock.lock();
        if (ready < 0)
            continue;
        if (fds[0].revents) {
            char drain[64];
            // Ends because the pipe is non-blocking: the read fails once it is empty.
            while (::read(m_wake[0], drain, sizeof drain) > 0) {}
        }
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < state.pairs.size(); ++i) {
            State::Pair& pair = state.pairs[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            // Any event leads to a read, hangups and errors included; recv then returns 0 or less
            // and the pair is closed.
            if (fromClient && pair.client >= 0) {
                const ssize_t n = ::recv(pair.client, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    closePair(pair);
                    continue;
                }
                const std::string_view data(buffer.data(), std::size_t(n));
                if (state.sent.size() < kMaxKeptPieces)
                    state.sent.emplace_back(data);
                if (state.stalled) {
                    pair.heldUp += data;
                    state.heldInput = true;
                    state.changed.notify_all();
                } else {
                    WriteAll(pair.server, data.data(), data.size());
                    // The data has already gone to the server when the text is looked for, so the
                    // statement is carried out and only its answer is lost. The text has to lie
                    // within a single read; one split over two is not found.
                    if (!state.cutText.empty() && data.find(state.cutText) != std::string_view::npos) {
                        ::close(pair.client);
                        pair.client = -1;
                        pair.draining = true;
                        pair.drainUntil = now + kDrainLimit;
                        state.cutText.clear();
                        state.cutDone = true;
                        state.refusing = state.refusing || state.refuseAfterCut;
                        state.changed.notify_all();
                    }
                }
            }
            if (fromServer && pair.server >= 0) {
                const ssize_t n = ::recv(pair.server, buffer.data(), buffer.size(), 0);
                // While draining, the first thing the server sends, or its closing, ends the pair.
                if (n <= 0 || pair.draining) {
                    closePair(pair); // the server's answer to a cut statement is dropped
                    continue;
                }
                if (state.stalled)
                    pair.heldDown.append(buffer.data(), std::size_t(n));
                else
                    WriteAll(pair.client, buffer.data(), std::size_t(n));
            }
            if (pair.draining && now > pair.drainUntil)
                closePair(pair);
        }
        // Closed pairs go only now: erasing one inside the loop would shift the later ones away
        // from their poll slots.
        std::erase_if(state.pairs, [](const State::Pair& pair) { return pair.client < 0 && pair.server < 0; });
        if (fds[1].fd >= 0 && fds[1].revents) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(targetPort);
            // With the target unreachable the client is closed at once and not counted as
            // accepted.
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            state.pairs.push_back({client, server, {}, {}, false, {}});
            ++state.accepted;
        }
    }
    for (auto& pair : state.pairs)
        closePair(pair);
}
