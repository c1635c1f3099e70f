// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests of work
// that downloads: every request gets the same fixed answer, and the paths
// asked for, with the bodies and content types of the requests, are recorded. Nothing outside the machine is contacted.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Answers HTTP requests on a background thread, one connection at a time, with the status and body
// given at construction. Start binds the socket and launches Serve; Url and port are of use only
// once it has returned true. Serve stores each request's path, body and content type under m_lock
// before replying, and the reading methods return copies taken under the same lock. Stop, which
// the destructor also calls, ends the thread before closing the socket; m_stop stays set, so an
// object serves for one Start.
class LoopbackHttp {
public:
    LoopbackHttp(std::string status, std::string body) : m_status(std::move(status)), m_body(std::move(body)) {}
    ~LoopbackHttp() { Stop(); }

    bool Start() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Listening begins before the thread exists, so a client connecting right after Start
        // waits in the backlog. On failure no thread runs and Stop still closes the socket.
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_listen, 8) != 0) return false;
        // The port was left 0, which lets the system choose a free one; this reads back the
        // choice.
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    void Stop() {
        m_stop = true;
        // Joining first keeps Serve from polling a closed descriptor. A second Stop finds nothing
        // to join and m_listen at -1.
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    std::vector<std::string> Paths() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_paths;
    }
    std::vector<std::string> Bodies() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bodies;
    }
    std::vector<std::string> ContentTypes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_types;
    }

    int port = 0;

private:
    // The value of a header line (name in lower case), or "".
    static std::string Header(const std::string& head, const std::string& name) {
        // Starting at the first line end skips the request line.
        size_t line = head.find("\r\n");
        while (line != std::string::npos) {
            const size_t begin = line + 2;
            const size_t end = head.find("\r\n", begin);
            std::string text = head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            const size_t colon = text.find(':');
            std::string key = text.substr(0, colon);
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            // Without a colon the key is the whole line, which this test rejects. "Content-Length:
            // 12" gives the key "content-length" and the value "12".
            if (colon != std::string::npos && key == name) {
                size_t v = colon + 1;
                while (v < text.size() && text[v] == ' ') ++v;
                return text.substr(v);
            }
            line = end;
        }
        return "";
    }
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // Waking every 10 ms lets an idle loop notice m_stop.
            if (poll(&p, 1, 10) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            timeval timeout{5, 0};
            // Bounds each recv, so a silent client cannot hold up Stop for ever.
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string in;
            char buffer[4096];
            while (in.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                in.append(buffer, size_t(n));
            }
            const size_t headEnd = in.find("\r\n\r\n");
            const std::string head = in.substr(0, headEnd);
            // A missing header gives "", which atol turns into 0, so no body is awaited.
            const size_t length = size_t(std::atol(Header(head, "content-length").c_str()));
            std::string body = headEnd == std::string::npos ? "" : in.substr(headEnd + 4);
            while (body.size() < length) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                body.append(buffer, size_t(n));
            }
            const size_t start = in.find(' ') + 1;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, giving "/a". A
                // connection closed without data records an empty path. Recording before the reply
                // means a client that has its answer finds its request listed.
                m_paths.push_back(in.substr(start, in.find(' ', start) - start));
                m_bodies.push_back(body);
                m_types.push_back(Header(head, "content-type"));
            }
            const std::string reply = "HTTP/1.1 " + m_status + "\r\nConnection: close\r\nContent-Length: " +
                                      std::to_string(m_body.size()) + "\r\n\r\n" + m_body;
            // MSG_NOSIGNAL turns a client that has already gone into an error return instead of a
            // SIGPIPE that would end the test program.
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }

    std::string m_status, m_body;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_paths, m_bodies, m_types;
};
