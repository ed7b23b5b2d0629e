#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A TCP proxy on 127.0.0.1 in front of a server on this machine, for what a
// real network does to a connection: an answer lost after a statement went
// through, a link that stalls, connections closed while idle. It serves a
// handful of connections at a time and talks to loopback addresses only.
class TcpProxy {
public:
    // Listens on a free port of 127.0.0.1 and passes every connection on to
    // 127.0.0.1:targetPort.
    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return m_port; }

    // The next piece the program sends that holds text goes on to the
    // server, and then the program's side is closed: the server does what
    // it was asked, its answer is dropped.
    // With thenRefuse, from then on it refuses connections (see refuse), as
    // when the server went down with the answer.
    void cutAnswerAfter(std::string text, bool thenRefuse = false);
    // While refusing, nothing listens on its port, as on a server that is down.
    void refuse(bool on);
    // Whether the cut has happened.
    bool cut() const;
    // While stalled, nothing is passed on either way (it is held, and passed
    // on once the stall ends), as on a link that went quiet.
    void stall(bool on);
    // Waits, up to timeout, until the program has sent something during the
    // stall; returns whether it has.
    bool waitForHeldInput(std::chrono::milliseconds timeout);
    // Closes every connection both ways, as a server or a firewall closing
    // idle ones does.
    void closeAll();
    // Connections accepted so far.
    int accepted() const;
    // How many pieces the program has sent so far that hold text (a
    // statement's text, say: every statement of the program fits in one).
    int sentWith(const std::string& text) const;

private:
    struct State;
    void Serve(int targetPort);
    void Wake();
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};
