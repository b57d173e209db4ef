#pragma once
// Runs https_standin.py for a test: a local HTTPS stand-in for the update service on
// loopback ports it picks itself, with a CA made for the run. It stops when this object goes
// (its standard input closes), and by itself after a few minutes at the latest.
#include <sys/types.h>

#include <string>
#include <vector>

class HttpsStandIn {
public:
    // Starts the stand-in with its files in `folder`; false (and Error()) when it did not
    // report its ports within a minute.
    bool Start(const std::string& folder);
    ~HttpsStandIn();

    int Port() const { return m_port; }
    int UntrustedPort() const { return m_untrustedPort; }  // certificate from an unknown CA
    int WrongNamePort() const { return m_wrongNamePort; }  // trusted CA, another host name
    const std::string& CaFile() const { return m_caFile; }
    const std::string& Error() const { return m_error; }
    // "https://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // Makes "/reply/<name>/" answer `body`.
    void SetReply(const std::string& name, const std::string& body) const;
    // Path and query of every request so far, in order.
    std::vector<std::string> Requests() const;

private:
    std::string m_folder;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
    int m_untrustedPort = 0;
    int m_wrongNamePort = 0;
    std::string m_caFile;
    std::string m_error;
};

// A loopback port that refuses connections: bound, never listening, for as long as the
// object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};
