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
    server->listen(QHostAddress::LocalHost, 0);
}

bool TestHttpServer::isListening() const
{
    return server->isListening();
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(path));
}

void TestHttpServer::setResponse(const QString &path, const Response &response)
{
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

void TestHttpServer::acceptConnection()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Requests are GETs: everything up to the blank line is the whole request.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head = QByteArray()]() mutable {
            if (head.endsWith("\r\n\r\n"))
                return;
            head += socket->readAll();
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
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
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    received << request;

    const QString path = pathOf(request.target);
    const Response response = responses.value(path, Response(404));
    Q_EMIT requestReceived(request.target);

    switch (response.behaviour) {
    case Behaviour::Stall:
        return;
    case Behaviour::DropAfterRequest:
        socket->disconnectFromHost();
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
    connect(socket, &QTcpSocket::bytesWritten, this, [this, path](qint64 bytes) { sent[path] += bytes; });
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nConnection: close\r\n";
    // 204 and 304 never carry a body, so they carry no length either.
    if (response.sendContentLength && response.status != 204 && response.status != 304)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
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
    endBody(socket, response.behaviour);
}

void TestHttpServer::trickle(QTcpSocket *socket, const QByteArray &body, const Response &response)
{
    auto *timer = new QTimer(socket);
    timer->setInterval(response.chunkIntervalMs);
    connect(timer, &QTimer::timeout, socket,
            [socket, timer, rest = body, chunkSize = response.chunkSize, behaviour = response.behaviour]() mutable {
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
    if (behaviour != Behaviour::StallMidBody)
        socket->disconnectFromHost();
}

QUrl unusedLocalUrl(const QString &path)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}
