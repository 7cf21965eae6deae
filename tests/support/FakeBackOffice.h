#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {

class ClientFront;

// One request as the fake back office received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path with query, exactly as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::steady_clock::time_point at;  // when the request was read

    bool hasHeader(const std::string& name) const;
    // Empty when absent.
    std::string header(const std::string& name) const;
    // The body as JSON; discarded when it is not JSON.
    nlohmann::json jsonBody() const;
};

// A back office on 127.0.0.1 (an ephemeral port, its own threads) that serves
// the five endpoints of the REST interface from small in-memory fixtures and
// records every request. It can also misbehave: answer anything (a status,
// headers such as Location or Retry-After, a body sent a byte at a time),
// stall an endpoint, or drop every connection unanswered. Thread-safe: tests
// set fixtures and read requests from the main thread while the server answers
// on its own.
class FakeBackOffice {
public:
    // objectRecords: GET /v1/objects/object_15/records, the shot object's
    // records read with the REST API key and no session (every shoot's shots).
    // objectRecord: GET /v1/objects/object_15/records/<id>, one shot record
    // by id, read with the REST API key and no session.
    enum class Endpoint { session, shootListA, shootList, shotRecords, shotUpdate, objectRecords, objectRecord };

    struct User {
        std::string email;  // what the user types
        std::string password;
        std::string token;
        std::string replyEmail;  // what the back office returns; the typed e-mail when empty
    };

    // Served instead of the fixtures while set.
    struct CannedReply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // Whether the server may compress it for a client that accepts that
        // (cpp-httplib picks brotli for Qt, which takes seconds over 10 MB).
        bool compressible = true;
        std::vector<std::pair<std::string, std::string>> headers{};
        // When set, the body goes out one byte per interval.
        std::chrono::milliseconds trickle{0};
        // Served this many times, then the fixtures answer again; 0: until cleared.
        int times = 0;
        // Served only for this page of a view (its "page" parameter, 1 when
        // absent); 0: for every request.
        size_t page = 0;
    };

    // host: an address in 127.0.0.0/8.
    explicit FakeBackOffice(const std::string& host = "127.0.0.1");
    ~FakeBackOffice();
    FakeBackOffice(const FakeBackOffice&) = delete;
    FakeBackOffice& operator=(const FakeBackOffice&) = delete;

    int port() const { return port_; }
    // "http://<host>:<port>", for Installation::backOfficeBaseURL.
    QString baseURL() const;

    // The application the back office serves: the login path, the application
    // id header and the REST API key of updates must match it. Empty accepts
    // anything.
    void setApplication(const std::string& applicationId, const std::string& restApiKey);
    void addUser(const User& user);
    // Whether views need the token of a user in "Authorization" (default: yes).
    void setRequireToken(bool require);

    // Records of the shoot-list views (endpoint 2 for shootListA, 3 for shootList).
    void setShoots(Endpoint view, nlohmann::json records);
    // Records of the shot-details view for one shoot id.
    void setShotRecords(const std::string& shootId, nlohmann::json records);
    // The shot records of a shoot as updates have left them.
    nlohmann::json shotRecords(const std::string& shootId) const;

    // Sets one field of the shot record with this id, wherever it is (a
    // producer's edit in the back office). False when there is none.
    bool setRecordField(const std::string& recordId, const std::string& field, const nlohmann::json& value);
    // The shot record with this id as it is now; null when there is none.
    nlohmann::json record(const std::string& recordId) const;

    // The next `times` shot updates lose their answer: the connection is
    // reset once the update was applied (applied) or without applying it.
    void loseUpdateAnswers(int times, bool applied);
    // The next `times` answers to PUTs are cut before their first byte: the
    // update is applied, and the connection closed with nothing answered.
    void cutUpdateAnswers(int times);

    void setCannedReply(Endpoint endpoint, CannedReply reply);
    void clearCannedReply(Endpoint endpoint);

    // While set, requests to the endpoint are recorded and then held without
    // an answer until it is cleared (they are then answered as usual) or the
    // server stops.
    void setStalled(Endpoint endpoint, bool stalled);
    // While set, every connection is closed as soon as it is accepted, with
    // nothing read or answered: the back office is down.
    void setOutage(bool down);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void serveCanned(CannedReply canned, httplib::Response& response);
    void reply(httplib::Response& response, int status, const nlohmann::json& body);
    nlohmann::json* findRecord(const std::string& recordId);
    // Ends the exchange without an answer: the connection is reset.
    static void dropAnswer(httplib::Response& response);
    bool authorised(const httplib::Request& request, httplib::Response& response, bool needsKey);

    mutable std::mutex mutex_;
    std::string applicationId_;
    std::string restApiKey_;
    bool requireToken_ = true;
    std::vector<User> users_;
    std::map<Endpoint, nlohmann::json> shoots_;
    std::map<std::string, nlohmann::json> shotRecords_;
    std::map<Endpoint, CannedReply> canned_;
    std::vector<RecordedRequest> requests_;
    std::map<Endpoint, bool> stalled_;
    int lostAnswers_ = 0;
    bool lostApplied_ = true;
    bool stopping_ = false;
    std::condition_variable released_;
    std::atomic<bool> down_{false};
    std::atomic<int> cutPuts_{0};
    std::string host_;

    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<ClientFront> front_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace testing_support
