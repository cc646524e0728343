/*
 * Serves canned HTTP responses on the loopback interface inside the test's event loop. Each
 * connection collects bytes until the blank line, handleRequest parses that head into a Request,
 * records it, and looks up the response by path without query. rangeAnswer may turn that response
 * into a 206, and then the behaviour chooses between silence, an immediate close, an endless
 * stream, or answer(). answer() sends the body at once or through trickle(), and endBody closes or
 * leaves the connection silent. The sent map counts, per path, the bytes that actually left the
 * socket.
 */
#include "testhttpserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 206:
        return "Partial Content";
    case 416:
        return "Range Not Satisfiable";
    case 501:
        return "Not Implemented";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QString pathOf(const QString &target)
{
    return target.section(QLatin1Char('?'), 0, 0);
}

} // namespace

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &TestHttpServer::acceptConnection);
    // Port 0 lets the system pick a free port; url() reads the chosen one back.
    server->listen(QHostAddress::LocalHost, 0);
}

bool TestHttpServer::isListening() const
{
    return server->isListening();
}

QUrl TestHttpServer::url(const QString &path) const
{
    // The path is appended as given, so it must start with "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(path));
}

void TestHttpServer::setResponse(const QString &path, const Response &response)
{
    // A later call for the same path replaces the earlier response.
    responses.insert(path, response);
}

QList<TestHttpServer::Request> TestHttpServer::requestsFor(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : received) {
        if (pathOf(request.target) == path)
            matching << request;
    }
    return matching;
}

QList<TestHttpServer::Request> TestHttpServer::downloadsFor(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : requestsFor(path)) {
        const QByteArray range = request.headers.value("range");
        // "bytes=100-" counts as a resumed download, "bytes=0-99" does not.
        if (range.isEmpty() || range.endsWith('-'))
            matching << request;
    }
    return matching;
}

void TestHttpServer::acceptConnection()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Each socket deletes itself once the peer or the server closes it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Requests are GETs: everything up to the blank line is the whole request.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head = QByteArray()]() mutable {
            // Once a head is complete, later bytes on the connection are ignored, so each
            // connection is answered once.
            if (head.endsWith("\r\n\r\n"))
                return;
            head += socket->readAll();
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Anything after the blank line is dropped.
            head.truncate(end + 4);
            handleRequest(socket, head);
        });
    }
}

void TestHttpServer::handleRequest(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> lines = head.trimmed().split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = QString::fromUtf8(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon, or starting with one, is skipped, and a repeated header keeps
        // its last value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    received << request;

    const QString path = pathOf(request.target);
    // An unknown path gets a 404 with an empty body.
    const Response response = rangeAnswer(responses.value(path, Response(404)), request);
    // Emitted after the request is stored, so a handler already finds it in requests().
    Q_EMIT requestReceived(request.target);

    switch (response.behaviour) {
    case Behaviour::Stall:
        // The socket stays open with nothing written, and only the client can end it.
        return;
    case Behaviour::DropAfterRequest:
        socket->disconnectFromHost();
        return;
    case Behaviour::Endless:
        stream(socket, path, response);
        return;
    case Behaviour::Answer:
    case Behaviour::DropMidBody:
    case Behaviour::StallMidBody:
        answer(socket, path, response);
        return;
    }
}

void TestHttpServer::answer(QTcpSocket *socket, const QString &path, const Response &response)
{
    // Counts the head as well as the body, for bytesSent().
    connect(socket, &QTcpSocket::bytesWritten, this, [this, path](qint64 bytes) { sent[path] += bytes; });
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason)
        + "\r\nConnection: close\r\n";
    // 204 and 304 never carry a body, so they carry no length either.
    if (response.sendContentLength && response.status != 204 && response.status != 304) {
        // announcedLength is taken before any truncation below, so the mid-body behaviours still
        // announce the whole body.
        const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    socket->write(head + "\r\n");

    QByteArray body = response.body;
    if (response.behaviour == Behaviour::DropMidBody || response.behaviour == Behaviour::StallMidBody)
        body.truncate(response.chunkSize > 0 ? response.chunkSize : body.size() / 2);
    if (response.chunkSize > 0 && !body.isEmpty()) {
        trickle(socket, body, response);
        return;
    }
    socket->write(body);
    // An empty body that is set to be chunked takes this path, so it ends at once.
    endBody(socket, response.behaviour);
}

TestHttpServer::Response TestHttpServer::rangeAnswer(const Response &response, const Request &request)
{
    const QByteArray range = request.headers.value("range");
    // A non-200 response, a host without ranges, or a header that is not bytes-based leaves the
    // answer whole.
    if (!response.honourRanges || response.status != 200 || !range.startsWith("bytes="))
        return response;
    // If-Range holds either validator: an entity tag or a modification date.
    bool validatorMatches = !request.headers.contains("if-range");
    // The If-Range value must equal one of these headers exactly, byte for byte.
    for (const auto &header : response.headers) {
        if ((header.first.compare("ETag", Qt::CaseInsensitive) == 0
             || header.first.compare("Last-Modified", Qt::CaseInsensitive) == 0)
            && header.second == request.headers.value("if-range"))
            validatorMatches = true;
    }
    if (!validatorMatches)
        return response;
    // One range, "bytes=N-" or "bytes=N-M"; anything else is ignored like a host without ranges.
    const QList<QByteArray> bounds = range.mid(6).split('-');
    const QByteArray &source = response.rangeBody ? *response.rangeBody : response.body;
    const qint64 size = source.size();
    bool startValid = false;
    bool endValid = true;
    const qint64 start = bounds.value(0).toLongLong(&startValid) + response.rangeShift;
    // For a 1000-byte source, "bytes=100-" gives start 100 and end 999; with rangeShift 10,
    // "bytes=0-99" gives 10 to 109.
    const qint64 end = qMin(size - 1, (bounds.value(1).isEmpty() ? size - 1 : bounds.value(1).toLongLong(&endValid))
                                          + response.rangeShift);
    // Several ranges ("1-2,5-6" splits into three parts) or a start past the end fall back to the
    // full 200 answer.
    if (bounds.size() != 2 || !startValid || !endValid || start >= size || end < start)
        return response;
    Response partial = response;
    partial.status = 206;
    // Content-Range reports the size of the source, so with rangeBody it is the size of those
    // bytes and not of body.
    partial.body = source.mid(start, end - start + 1);
    partial.headers << qMakePair(QByteArray("Content-Range"),
                                 "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                     + QByteArray::number(size));
    return partial;
}

void TestHttpServer::stream(QTcpSocket *socket, const QString &path, const Response &response)
{
    Response head = response;
    head.sendContentLength = false;
    head.body.clear();
    // StallMidBody keeps answer() from closing the socket after the empty body.
    head.behaviour = Behaviour::StallMidBody;
    answer(socket, path, head);
    // Refilled as the socket drains, so the server never holds more than a few blocks itself.
    const QByteArray block(64 * 1024, 'e');
    auto refill = [this, socket, path, block] {
        // At most four 64 KiB blocks wait in the socket, and writing stops once 256 MiB, head
        // included, have gone for this path, while the connection stays open.
        while (socket->bytesToWrite() < 4 * block.size() && sent.value(path) < 256 * 1024 * 1024
               && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(block);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

void TestHttpServer::trickle(QTcpSocket *socket, const QByteArray &body, const Response &response)
{
    // Parented to the socket, so the timer goes away with the connection.
    auto *timer = new QTimer(socket);
    timer->setInterval(response.chunkIntervalMs);
    connect(timer, &QTimer::timeout, socket,
            [socket, timer, rest = body, chunkSize = response.chunkSize, behaviour = response.behaviour]() mutable {
                // A 100-byte body in 40-byte chunks leaves as 40, 40 and 20 bytes over three
                // ticks, then the body ends.
                socket->write(rest.left(chunkSize));
                rest.remove(0, chunkSize);
                if (!rest.isEmpty())
                    return;
                timer->stop();
                endBody(socket, behaviour);
            });
    timer->start();
}

void TestHttpServer::endBody(QTcpSocket *socket, Behaviour behaviour)
{
    // StallMidBody leaves the connection open and silent, and only the client ends it.
    if (behaviour != Behaviour::StallMidBody)
        socket->disconnectFromHost();
}

QUrl unusedLocalUrl(const QString &path)
{
    QTcpServer probe;
    // The port is free while probe holds it, but after close() another program could take it.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

TestHttpServer::Response proxyCredentialsRequired()
{
    // The reason phrase is given here, so it replaces the usual one for 407.
    TestHttpServer::Response refusal(407, "credentials needed");
    refusal.headers << qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"office\""));
    return refusal;
}
