/*
 * Answers a client's HTTP calls with canned or in-memory records, and plays slow, broken and
 * missing answers. ClientFront accepts the connections, stores the raw head of a request and then
 * relays it to a cpp-httplib server. There the pre-routing handler picks up that head by relay
 * port, and handle() records the request, waits while its endpoint is stalled, and serves a canned
 * reply or one built from the stored users and records. Test threads and server threads share that
 * state under mutex_, while the outage flag and the count of answers to cut are atomics, because
 * the relay threads read them without that lock.
 */
#include "support/FakeBackOffice.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <regex>
#include <stdexcept>

namespace testing_support {
namespace {
constexpr size_t kRowsPerPageLimit = 1000;

// The head of the request being handled on this thread, as the client sent
// it. cpp-httplib parses headers into a map, drops those with an empty value
// and decodes the others; the raw bytes keep them, in the order sent.
class ClientStream {
public:
    explicit ClientStream(std::string head) : head_(std::move(head)) {}
    const std::string& consumed() const { return head_; }

private:
    std::string head_;
};

// Set by the pre-routing handler and read by handle() on the same worker thread, so requests
// handled in parallel do not see each other's heads. Null when no head was stored for the request.
thread_local const ClientStream* currentStream = nullptr;

// The longest a poll sleeps before its loop looks at stopping_ again, and so roughly how long an
// idle thread holds up the destructor.
constexpr int kPollMs = 50;

// send() may take only part of the data, so the loop moves on by what was taken until nothing is
// left. False means the connection is of no more use; some of the data may have gone out by then.
bool sendAll(int socket, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would end the whole test process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// The value of a header in a raw request head, or nullopt.
std::optional<std::string> rawHeader(const std::string& head, const std::string& name);

}  // namespace

// What the clients connect to: a loopback port of its own in front of the
// cpp-httplib server. Each connection is relayed to the server on a
// connection of its own, request by request, keeping each request's head as
// sent for the server's handler to record. It also plays the outage: while
// the back office is down, every connection is closed as soon as it is
// accepted or its next request arrives, with nothing read or answered.
class ClientFront {
public:
    // Holds references to the owner's down and cutPuts, so the owner must outlive this object.
    // Throws when the host is no IPv4 address or cannot be bound; the accept thread starts last,
    // once the listener and port are known.
    ClientFront(const std::string& host, int serverPort, const std::atomic<bool>& down, std::atomic<int>& cutPuts)
        : serverPort_(serverPort), down_(down), cutPuts_(cutPuts)
    {
        if (::inet_pton(AF_INET, host.c_str(), &address_.sin_addr) != 1)
            throw std::runtime_error("the fake back office needs an IPv4 address, not " + host);
        address_.sin_family = AF_INET;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port in address_ stays 0, so bind() lets the system choose a free one, and
        // getsockname() then writes the chosen port back into bound. address_ itself remains a
        // template to which relay() adds the server's port.
        sockaddr_in bound = address_;
        socklen_t length = sizeof bound;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            if (listener_ >= 0)
                ::close(listener_);
            throw std::runtime_error("the fake back office could not bind to " + host);
        }
        port_ = ntohs(bound.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ClientFront()
    {
        // The acceptor is joined first, so no connection can be added to the list after it has
        // been taken.
        stopping_ = true;
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> connections;
        {
            // The threads are moved out under the lock but joined without it: relay() takes mutex_
            // as its last step, so joining with the lock held would wait for ever.
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (std::thread& connection : connections)
            connection.join();
    }

    int port() const { return port_; }

    // The head of the next request relayed on the connection that reaches
    // the server from this port; empty when there is none.
    std::string takeHead(int relayPort)
    {
        std::lock_guard lock(mutex_);
        // Heads are taken in the order they were relayed, which is the order the server reads the
        // requests of one connection.
        auto& heads = heads_[relayPort];
        if (heads.empty())
            return {};
        std::string head = std::move(heads.front());
        heads.pop_front();
        return head;
    }

private:
    void acceptLoop()
    {
        while (!stopping_) {
            pollfd fd{listener_, POLLIN, 0};
            // The timeout lets the loop notice stopping_ even when nobody connects.
            if (::poll(&fd, 1, kPollMs) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            if (down_) {
                // During an outage the client's connect still succeeds, and the connection then
                // ends without an answer. It sees a broken connection, not a refused one.
                closeSocket(client);
                continue;
            }
            std::lock_guard lock(mutex_);
            // One thread for each connection, kept in the list after it has finished, since only
            // the destructor joins them.
            connections_.emplace_back([this, client] { relay(client); });
        }
    }

    static void closeSocket(int socket)
    {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }

    // Owns the client socket from here on and closes it on each way out. If the server cannot be
    // reached, the client just sees its connection close.
    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = address_;
        to.sin_port = htons(static_cast<uint16_t>(serverPort_));
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
            ::getsockname(server, reinterpret_cast<sockaddr*>(&from), &length) != 0) {
            if (server >= 0)
                ::close(server);
            closeSocket(client);
            return;
        }
        // The local port of the relay's own connection is what the server sees as the remote port,
        // so it serves as the key that ties a stored head to the request being handled.
        const int relayPort = ntohs(from.sin_port);
        forward(client, server, relayPort);
        closeSocket(server);
        closeSocket(client);
        std::lock_guard lock(mutex_);
        // The system may give the same port to a later connection, so heads that nobody took are
        // dropped along with this one.
        heads_.erase(relayPort);
    }

    // Relays both ways until either side closes or the server stops.
    void forward(int client, int server, int relayPort)
    {
        // Works as a small state machine: bodyLeft above 0 means the next bytes are body, 0 means
        // they begin a head. For a PUT of 20 body bytes whose first read holds the head and 5 of
        // them, the head goes out, then 5 bytes, leaving bodyLeft at 15 for the next read.
        std::string unsent;   // what the client sent that is not relayed yet
        size_t bodyLeft = 0;  // of the request being relayed
        // Tells whose answer is arriving, which holds as long as a client waits for each answer
        // before it sends the next request.
        bool put = false;     // the latest request relayed is a PUT
        std::vector<char> buffer(64 * 1024);
        while (!stopping_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, kPollMs) <= 0)
                continue;
            if (fds[1].revents) {
                // The answer to a PUT cut before its first byte: the
                // connection ends as one kept alive may end under a request.
                if (put && cutPuts_.fetch_sub(1) > 0)
                    return;
                // Gives back the one just taken, so that the count does not drift below 0 with
                // each PUT answered normally.
                if (put)
                    cutPuts_.fetch_add(1);
                const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
                // A result of 0 means the server closed its end; returning makes relay() close the
                // client's side too.
                if (got <= 0 || !sendAll(client, buffer.data(), static_cast<size_t>(got)))
                    return;
            }
            if (!fds[0].revents)
                continue;
            // An outage also ends the connections kept alive from before it.
            if (bodyLeft == 0 && unsent.empty() && down_)
                return;
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            unsent.append(buffer.data(), static_cast<size_t>(got));
            while (!unsent.empty()) {
                if (bodyLeft > 0) {
                    const size_t n = std::min(bodyLeft, unsent.size());
                    if (!sendAll(server, unsent.data(), n))
                        return;
                    unsent.erase(0, n);
                    bodyLeft -= n;
                    continue;
                }
                const size_t end = unsent.find("\r\n\r\n");
                // The head is not complete yet. Its bytes stay in unsent until a later read brings
                // the blank line.
                if (end == std::string::npos)
                    break;
                // Asked again here because the outage may have begun while part of a head was
                // waiting in unsent. The request is then neither recorded nor relayed.
                if (down_)
                    return;
                // The 4 takes in the blank line that ends the head, so what follows in unsent is
                // the body or the next request.
                std::string head = unsent.substr(0, end + 4);
                put = head.rfind("PUT ", 0) == 0;
                // The clients send bodies of a known length (chunked ones
                // would pass unrecorded and be taken for heads).
                try {
                    bodyLeft = std::stoul(rawHeader(head, "Content-Length").value_or("0"));
                } catch (const std::exception&) {
                    bodyLeft = 0;
                }
                {
                    // The head must be stored before it is sent. The other way round, the server
                    // could reach the pre-routing handler first and find nothing to take.
                    std::lock_guard lock(mutex_);
                    heads_[relayPort].push_back(head);
                }
                if (!sendAll(server, head.data(), head.size()))
                    return;
                unsent.erase(0, head.size());
            }
        }
    }

    sockaddr_in address_{};
    int serverPort_;
    const std::atomic<bool>& down_;
    std::atomic<int>& cutPuts_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    // Guards connections_ and heads_; the other members are atomics or are set before other
    // threads use them.
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::map<int, std::deque<std::string>> heads_;
};

namespace {
// The header lines of a raw request, as sent: names as spelled, values
// without the surrounding white space.
std::vector<std::pair<std::string, std::string>> rawHeaders(const std::string& raw)
{
    std::vector<std::pair<std::string, std::string>> headers;
    // Starting at the first line end skips the request line. The loop stops at the empty line, and
    // a line without a colon is left out.
    size_t line = raw.find("\r\n");
    while (line != std::string::npos) {
        const size_t start = line + 2;
        const size_t end = raw.find("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        const std::string text = raw.substr(start, end - start);
        const size_t colon = text.find(':');
        if (colon != std::string::npos) {
            // A line "X-A:  b " gives the name "X-A" and the value "b". With nothing but blanks
            // after the colon the header is kept, with an empty value.
            const size_t first = text.find_first_not_of(" \t", colon + 1);
            const size_t last = text.find_last_not_of(" \t");
            headers.emplace_back(text.substr(0, colon), first == std::string::npos || last < first
                                                            ? std::string()
                                                            : text.substr(first, last - first + 1));
        }
        line = end;
    }
    return headers;
}

// Names are compared without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> rawHeader(const std::string& head, const std::string& name)
{
    for (const auto& [key, value] : rawHeaders(head))
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return std::nullopt;
}

nlohmann::json errorBody(const std::string& message)
{
    // The array is spelled out because nlohmann::json decides from the contents of a brace list
    // whether it is an object or an array. The result is {"errors":[{"message":"..."}]}.
    return {{"errors", nlohmann::json::array({{{"message", message}}})}};
}

// The page a view request asks for: "page", 1 when absent or not a number.
size_t requestedPage(const httplib::Request& request)
{
    if (!request.has_param("page"))
        return 1;
    try {
        // Pages count from 1, so a request for page 0 gets the first page.
        return std::max<size_t>(1, std::stoul(request.get_param_value("page")));
    } catch (const std::exception&) {
        return 1;
    }
}

// One page of a view: at most rows_per_page (and never more than 1000)
// records, the page asked for by "page".
nlohmann::json viewPage(const nlohmann::json& records, const httplib::Request& request)
{
    size_t perPage = 25;
    if (request.has_param("rows_per_page")) {
        try {
            perPage = std::stoul(request.get_param_value("rows_per_page"));
        } catch (const std::exception&) {
        }
    }
    // A size that cannot be parsed leaves the 25 from above. The lower bound of 1 keeps the
    // division below from dividing by 0, and a request for 5000 rows gets 1000.
    perPage = std::clamp<size_t>(perPage, 1, kRowsPerPageLimit);
    const size_t current = requestedPage(request);
    const nlohmann::json all = records.is_array() ? records : nlohmann::json::array();
    nlohmann::json page = nlohmann::json::array();
    // With 60 records at 25 a page, page 3 holds the indexes 50 to 59. A page past the end comes
    // back with no records but with the true totals.
    for (size_t i = (current - 1) * perPage; i < all.size() && i < current * perPage; ++i)
        page.push_back(all[i]);
    // Rounds up: 60 records at 25 a page give (60 + 24) / 25 = 3 pages. An empty view still
    // reports one page.
    return {{"total_pages", all.empty() ? 1 : (all.size() + perPage - 1) / perPage},
            {"current_page", current},
            {"total_records", all.size()},
            {"records", page}};
}
}  // namespace

bool RecordedRequest::hasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

// Gives an empty string both for a missing header and for one sent with an empty value;
// hasHeader() tells the two apart.
std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

nlohmann::json RecordedRequest::jsonBody() const
{
    // With exceptions turned off, a body that is not JSON gives a discarded value, so callers
    // should check is_discarded() or the type they expect.
    return nlohmann::json::parse(body, nullptr, false);
}

// The order matters: the handlers are registered before anything listens, the server is bound
// before the front needs its port, and the server's thread starts last. The lambdas keep this, so
// the object must stay at its address.
FakeBackOffice::FakeBackOffice(const std::string& host) : host_(host), server_(std::make_unique<httplib::Server>())
{
    // Room for stalled requests beside the ones that are answered.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Every method and path goes to handle(), after the body has been read,
    // with the head the client sent at hand.
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // The stream lives in thread storage so that currentStream still points to it when
        // handle() runs after this handler has returned. The next request on the same worker
        // replaces it.
        thread_local std::optional<ClientStream> stream;
        stream.emplace(front_->takeHead(request.remote_port));
        currentStream = stream->consumed().empty() ? nullptr : &*stream;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto all = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server_->Get(".*", all);
    server_->Post(".*", all);
    server_->Put(".*", all);
    server_->Patch(".*", all);
    server_->Delete(".*", all);
    server_->Options(".*", all);
    server_->set_payload_max_length(64u * 1024 * 1024);
    const int serverPort = server_->bind_to_any_port(host_);
    if (serverPort <= 0)
        throw std::runtime_error("the fake back office could not bind to " + host_);
    // Both sockets listen from here on; connections wait in their backlogs
    // until the threads accept them.
    front_ = std::make_unique<ClientFront>(host_, serverPort, down_, cutPuts_);
    port_ = front_->port();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeBackOffice::~FakeBackOffice()
{
    // stop() does nothing until the accept loop runs.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // Setting stopping_ under the lock means a stalled request cannot miss the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    // Ends the relays and closes their connections before the server is stopped, so its workers
    // are not left waiting for further requests on them.
    front_.reset();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

QString FakeBackOffice::baseURL() const
{
    // The port is the front's. Requests sent straight to the server's own port would have no
    // recorded headers and would escape the outage.
    return QStringLiteral("http://%1:%2").arg(QString::fromStdString(host_)).arg(port_);
}

void FakeBackOffice::setApplication(const std::string& applicationId, const std::string& restApiKey)
{
    std::lock_guard lock(mutex_);
    applicationId_ = applicationId;
    restApiKey_ = restApiKey;
}

void FakeBackOffice::addUser(const User& user)
{
    std::lock_guard lock(mutex_);
    users_.push_back(user);
}

void FakeBackOffice::setRequireToken(bool require)
{
    std::lock_guard lock(mutex_);
    requireToken_ = require;
}

void FakeBackOffice::setShoots(Endpoint view, nlohmann::json records)
{
    // The handler looks the records up by the endpoint requested, so view should be shootListA or
    // shootList.
    std::lock_guard lock(mutex_);
    shoots_[view] = std::move(records);
}

void FakeBackOffice::setShotRecords(const std::string& shootId, nlohmann::json records)
{
    // Replaces the shoot's whole list, including changes made to it by earlier updates.
    std::lock_guard lock(mutex_);
    shotRecords_[shootId] = std::move(records);
}

nlohmann::json FakeBackOffice::shotRecords(const std::string& shootId) const
{
    // Returns a copy that includes the updates applied so far, or an empty array for an unknown
    // shoot.
    std::lock_guard lock(mutex_);
    const auto found = shotRecords_.find(shootId);
    return found == shotRecords_.end() ? nlohmann::json::array() : found->second;
}

void FakeBackOffice::setCannedReply(Endpoint endpoint, CannedReply reply)
{
    std::lock_guard lock(mutex_);
    canned_[endpoint] = std::move(reply);
}

void FakeBackOffice::clearCannedReply(Endpoint endpoint)
{
    std::lock_guard lock(mutex_);
    canned_.erase(endpoint);
}

void FakeBackOffice::setStalled(Endpoint endpoint, bool stalled)
{
    {
        std::lock_guard lock(mutex_);
        stalled_[endpoint] = stalled;
    }
    // The endpoints share one condition variable, so each waiting request wakes and checks its own
    // endpoint again.
    released_.notify_all();
}

void FakeBackOffice::setOutage(bool down)
{
    down_ = down;
}

std::vector<RecordedRequest> FakeBackOffice::requests() const
{
    std::lock_guard lock(mutex_);
    // A copy, because server threads may add requests as soon as the lock is released.
    return requests_;
}

size_t FakeBackOffice::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void FakeBackOffice::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void FakeBackOffice::serveCanned(CannedReply canned, httplib::Response& response)
{
    response.status = canned.status;
    for (const auto& [name, value] : canned.headers)
        response.set_header(name, value);
    // The providers below run after this function has returned, so they share ownership of the
    // body rather than refer to a local.
    auto body = std::make_shared<std::string>(std::move(canned.body));
    if (canned.trickle.count() > 0) {
        const auto interval = canned.trickle;
        // Sends one byte per interval: a 10-byte body at 50 ms takes about half a second. The
        // sleep happens while the response is written, without mutex_ held.
        response.set_chunked_content_provider(canned.contentType,
                                              [body, interval](size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= body->size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  std::this_thread::sleep_for(interval);
                                                  return sink.write(body->data() + offset, 1);
                                              });
        return;
    }
    // set_content() leaves cpp-httplib free to compress the body. An empty body goes this way too,
    // as it has no bytes for a provider to hand over.
    if (canned.compressible || body->empty()) {
        response.set_content(*body, canned.contentType.c_str());
        return;
    }
    // Served with a known length, cpp-httplib sends the body as it is.
    response.set_content_provider(body->size(), canned.contentType.c_str(),
                                  [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                                  });
}

// The caller must hold mutex_ and use the pointer only while holding it, since setShotRecords()
// may replace the list it points into. Entries that are not objects are passed over; null means no
// match.
nlohmann::json* FakeBackOffice::findRecord(const std::string& recordId)
{
    for (auto& shoot : shotRecords_)
        for (auto& record : shoot.second)
            if (record.is_object() && record.value("id", nlohmann::json()) == recordId)
                return &record;
    return nullptr;
}

bool FakeBackOffice::setRecordField(const std::string& recordId, const std::string& field, const nlohmann::json& value)
{
    std::lock_guard lock(mutex_);
    nlohmann::json* record = findRecord(recordId);
    if (!record)
        return false;
    (*record)[field] = value;
    return true;
}

nlohmann::json FakeBackOffice::record(const std::string& recordId) const
{
    std::lock_guard lock(mutex_);
    // findRecord() is not const because other callers write through its result. Here the record is
    // only copied, under the lock. An unknown id gives a JSON null.
    nlohmann::json* found = const_cast<FakeBackOffice*>(this)->findRecord(recordId);
    return found ? *found : nlohmann::json();
}

void FakeBackOffice::cutUpdateAnswers(int times)
{
    // Works in the front, where the client receives not one byte of the answer, while
    // loseUpdateAnswers() works in the handler and can also leave the update unapplied.
    cutPuts_ = times;
}

void FakeBackOffice::loseUpdateAnswers(int times, bool applied)
{
    std::lock_guard lock(mutex_);
    lostAnswers_ = times;
    lostApplied_ = applied;
}

void FakeBackOffice::dropAnswer(httplib::Response& response)
{
    // A provider that fails at once: the server closes the connection with
    // no more than the status line sent, which the client takes as an error.
    response.status = 200;
    response.set_content_provider(1, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
}

void FakeBackOffice::reply(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// Called with mutex_ held. An application id or key left empty in the settings is not checked. On
// false the error reply has already been written, so the caller must simply return.
bool FakeBackOffice::authorised(const httplib::Request& request, httplib::Response& response, bool needsKey)
{
    if (!applicationId_.empty() && request.get_header_value("X-Knack-Application-Id") != applicationId_) {
        reply(response, 400, errorBody("Invalid application id"));
        return false;
    }
    if (needsKey && !restApiKey_.empty() && request.get_header_value("X-Knack-REST-API-Key") != restApiKey_) {
        reply(response, 401, errorBody("Invalid API key"));
        return false;
    }
    if (requireToken_) {
        // The header must be the bare token, with no scheme word before it.
        const std::string token = request.get_header_value("Authorization");
        const bool known = !token.empty() &&
                           std::any_of(users_.begin(), users_.end(), [&](const User& u) { return u.token == token; });
        if (!known) {
            reply(response, 401, errorBody("Invalid token"));
            return false;
        }
    }
    return true;
}

void FakeBackOffice::handle(const httplib::Request& request, httplib::Response& response)
{
    static const std::regex session(R"(/v1/applications/([^/]*)/session)");
    static const std::regex update(R"(/v1/objects/object_15/records/([^/]*))");
    const std::string& path = request.path;

    std::unique_lock lock(mutex_);
    // Recorded before routing and stalling, so a test can see a request that is unknown or still
    // waiting for its answer.
    requests_.push_back({request.method, request.target,
                         currentStream ? rawHeaders(currentStream->consumed()) : decltype(RecordedRequest::headers){},
                         request.body, std::chrono::steady_clock::now()});

    // The record paths are told apart by method as well as path, and match keeps the id captured
    // by the last pattern tried. The list path does not match the update pattern, which needs a
    // slash after "records".
    std::optional<Endpoint> endpoint;
    std::smatch match;
    if (request.method == "POST" && std::regex_match(path, match, session))
        endpoint = Endpoint::session;
    else if (request.method == "GET" && path == "/v1/pages/scene_782/views/view_1381/records")
        endpoint = Endpoint::shootListA;
    else if (request.method == "GET" && path == "/v1/pages/scene_20/views/view_921/records")
        endpoint = Endpoint::shootList;
    else if (request.method == "GET" && path == "/v1/pages/scene_544/views/view_1015/records")
        endpoint = Endpoint::shotRecords;
    else if (request.method == "PUT" && std::regex_match(path, match, update))
        endpoint = Endpoint::shotUpdate;
    else if (request.method == "GET" && std::regex_match(path, match, update))
        endpoint = Endpoint::objectRecord;
    else if (request.method == "GET" && path == "/v1/objects/object_15/records")
        endpoint = Endpoint::objectRecords;
    if (!endpoint)
        return reply(response, 404, errorBody("Not found"));

    // Waiting releases mutex_, so other requests go on and setStalled() can get in. During
    // shutdown the request returns without a reply of its own.
    released_.wait(lock, [&] { return stopping_ || !stalled_[*endpoint]; });
    if (stopping_)
        return;

    if (const auto canned = canned_.find(*endpoint);
        canned != canned_.end() && (canned->second.page == 0 || canned->second.page == requestedPage(request))) {
        // Copied because the entry may be erased just below, and may be replaced by a test once
        // the lock is released. With times at 2, the first use leaves 1 and the second erases the
        // entry; with 0 it stays until cleared.
        const CannedReply served = canned->second;
        if (canned->second.times > 0 && --canned->second.times == 0)
            canned_.erase(canned);
        lock.unlock();
        return serveCanned(served, response);
    }

    switch (*endpoint) {
    case Endpoint::session: {
        // A login carries the application id in its path, so it is checked here and not through
        // authorised().
        if (!applicationId_.empty() && match[1].str() != applicationId_)
            return reply(response, 404, errorBody("Application not found"));
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        // A missing or non-string field, or a body that is not JSON, reads as an empty string
        // rather than throwing.
        const auto text = [&](const char* key) {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                                   : std::string();
        };
        const auto user = std::find_if(users_.begin(), users_.end(), [&](const User& u) {
            return u.email == text("email") && u.password == text("password");
        });
        if (user == users_.end())
            return reply(response, 401, errorBody("Email or password incorrect."));
        // Lets a test have the login answered with another address than the one typed in.
        const std::string email = user->replyEmail.empty() ? user->email : user->replyEmail;
        return reply(response, 200,
                     {{"session",
                       {{"user",
                         {{"id", "user-" + user->token},
                          {"token", user->token},
                          {"approval_status", "approved"},
                          {"values", {{"field_65", {{"email", email}}}}}}}}}});
    }
    case Endpoint::shootListA:
    case Endpoint::shootList:
    case Endpoint::shotRecords: {
        // Page views need no REST API key, but do need a known user's token when tokens are
        // required.
        if (!authorised(request, response, false))
            return;
        nlohmann::json records = nlohmann::json::array();
        if (*endpoint == Endpoint::shotRecords) {
            const auto found = shotRecords_.find(request.get_param_value("view-shoot-details2_id"));
            if (found != shotRecords_.end())
                records = found->second;
        } else if (const auto found = shoots_.find(*endpoint); found != shoots_.end()) {
            records = found->second;
        }
        return reply(response, 200, viewPage(records, request));
    }
    case Endpoint::shotUpdate: {
        if (!authorised(request, response, true))
            return;
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object())
            return reply(response, 400, errorBody("Invalid body"));
        // Requests refused above do not use up a lost answer, but one for an unknown record does,
        // and it is dropped instead of getting the 404.
        const bool lose = lostAnswers_ > 0;
        if (lose)
            --lostAnswers_;
        nlohmann::json* record = findRecord(match[1].str());
        // update() overwrites the fields in the body and keeps the others. With one lost answer
        // and lostApplied_ set, the record changes though the client sees an error, and a retry
        // then gets the normal reply.
        if (record && (!lose || lostApplied_))
            record->update(body);
        if (lose)
            return dropAnswer(response);
        if (!record)
            return reply(response, 404, errorBody("Record not found"));
        return reply(response, 200, *record);
    }
    // Checks the application and key but no token, even when tokens are required, unlike the
    // update of the same record.
    case Endpoint::objectRecord: {
        if (!applicationId_.empty() && request.get_header_value("X-Knack-Application-Id") != applicationId_)
            return reply(response, 400, errorBody("Invalid application id"));
        if (!restApiKey_.empty() && request.get_header_value("X-Knack-REST-API-Key") != restApiKey_)
            return reply(response, 401, errorBody("Invalid API key"));
        if (const nlohmann::json* record = findRecord(match[1].str()))
            return reply(response, 200, *record);
        return reply(response, 404, errorBody("Record not found"));
    }
    case Endpoint::objectRecords: {
        // Object requests are allowed by the application's REST API key alone.
        if (!applicationId_.empty() && request.get_header_value("X-Knack-Application-Id") != applicationId_)
            return reply(response, 400, errorBody("Invalid application id"));
        if (!restApiKey_.empty() && request.get_header_value("X-Knack-REST-API-Key") != restApiKey_)
            return reply(response, 401, errorBody("Invalid API key"));
        // Joins the records of the shoots into one list before paging, so a page may span two
        // shoots.
        nlohmann::json records = nlohmann::json::array();
        for (const auto& shoot : shotRecords_)
            for (const auto& record : shoot.second)
                records.push_back(record);
        return reply(response, 200, viewPage(records, request));
    }
    }
}

}  // namespace testing_support
