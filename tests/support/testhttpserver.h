#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for network tests. It runs in the test's event loop,
// answers each path with its configured response (404 for unknown paths) and closes every
// connection after one request.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Answer,           // status line, headers and body
        Stall,            // read the request and never answer
        DropAfterRequest, // read the request and close without a byte
        // Both announce the whole body, send its first chunk (its first half when not chunked),
        // then close or go silent.
        DropMidBody,
        StallMidBody,
        // Status line and headers, then a body without length that never ends (it stops at
        // 256 MiB, or when the client goes).
        Endless,
    };

    struct Response
    {
        Response(int status = 200, const QByteArray &body = {}) : status(status), body(body) {}

        int status;
        QByteArray body;
        // Replaces the status line's usual reason phrase when set.
        QByteArray reason;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Without a length the end of the body is the end of the connection.
        bool sendContentLength = true;
        // Above -1: the Content-Length announced, whatever the body's size.
        qint64 announcedLength = -1;
        // Answers "Range: bytes=N-" and "Range: bytes=N-M" with 206 and that part of the body,
        // unless an If-Range matches neither the response's ETag nor its Last-Modified header.
        bool honourRanges = false;
        // When set, ranges are cut from these bytes instead of body: a host whose parts and
        // whole disagree.
        std::optional<QByteArray> rangeBody;
        // Ranges answered this many bytes further on than asked, Content-Range saying so.
        qint64 rangeShift = 0;
        // Above 0 the body leaves in chunks of this size, one per interval, the first after one.
        int chunkSize = 0;
        int chunkIntervalMs = 20;
        Behaviour behaviour = Behaviour::Answer;
    };

    struct Request
    {
        QByteArray method;
        QString target; // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit TestHttpServer(QObject *parent = nullptr);

    bool isListening() const;
    // path may carry a query.
    QUrl url(const QString &path) const;
    void setResponse(const QString &path, const Response &response);
    QList<Request> requests() const { return received; }
    // The requests whose path (without query) is path.
    QList<Request> requestsFor(const QString &path) const;
    // The same without requests for a closed range ("bytes=N-M"): the downloads themselves, whole
    // or resumed, not the reads of an archive's central directory.
    QList<Request> downloadsFor(const QString &path) const;
    // Bytes of responses for path that left for the network, status lines and headers included.
    qint64 bytesSent(const QString &path) const { return sent.value(path); }

Q_SIGNALS:
    void requestReceived(const QString &target);

private:
    void acceptConnection();
    void handleRequest(QTcpSocket *socket, const QByteArray &head);
    void answer(QTcpSocket *socket, const QString &path, const Response &response);
    static Response rangeAnswer(const Response &response, const Request &request);
    void stream(QTcpSocket *socket, const QString &path, const Response &response);
    void trickle(QTcpSocket *socket, const QByteArray &body, const Response &response);
    static void endBody(QTcpSocket *socket, Behaviour behaviour);

    QTcpServer *server;
    QHash<QString, Response> responses;
    QList<Request> received;
    QHash<QString, qint64> sent;
};

// An http URL on 127.0.0.1 where nothing listens.
QUrl unusedLocalUrl(const QString &path);

// A proxy's answer to a client that brings no credentials: 407 with a Basic challenge.
TestHttpServer::Response proxyCredentialsRequired();
