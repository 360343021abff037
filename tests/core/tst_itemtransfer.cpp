// The single-transfer download of one list row against the local server: every outcome and what the
// row and the folder look like afterwards, the naming policies, the time-outs and the faults a real
// server produces.
#include "controls/NetworkContext.h"
#include "download/DownloadListModel.h"
#include "download/ItemTransfer.h"

#include "TestData.h"
#include "TestHttpServer.h"
#include "TlsFront.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lintbay;
using namespace lintbay::test;

Q_DECLARE_METATYPE(lintbay::test::TestHttpResponse)

namespace {

// Content the type check recognises as a PDF, so the row keeps its type.
// A PDF of `size` bytes that ends with its end mark (from 14 bytes on), as a body without a length
// must to be taken as whole.
QByteArray pdf(int size)
{
    const QByteArray head("%PDF-1.4\n");
    const QByteArray end("%%EOF");
    return (head + payload(std::max(0, size - int(head.size() + end.size()))) + end).left(size);
}

// Text no signature matches.
QByteArray text(int size)
{
    QByteArray t;
    while (t.size() < size)
        t += "plain words, nothing more. ";
    return t.left(size);
}

QStringList entries(const QString& folder)
{
    QStringList list = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    list.sort();
    return list;
}

TestHttpResponse status(TestHttpResponse r, int code)
{
    r.status = code;
    return r;
}

TestHttpResponse framed(TestHttpResponse r, TestHttpResponse::Framing framing)
{
    r.framing = framing;
    return r;
}

const QString kName = u"报告 x"_s;
const QString kAny = u"*"_s; // a column whose value depends on timing

} // namespace

class tst_ItemTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { TransferWorld::addRows(); }
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void timeouts_data();
    void timeouts();
    void namingPolicies_data();
    void namingPolicies();
    void fileSavedWhileTheBodyCame_data();
    void fileSavedWhileTheBodyCame();
    void targetCannotBeReplaced();
    void folderCannotBeCreated();
    void failedOverwriteKeepsTheOlderFile();
    void cancel_data();
    void cancel();
    void rowRemovedMidTransfer();
    void refererAndProxy();
    void unreachableHosts_data();
    void unreachableHosts();
    void panelTexts();

private:
    struct Run
    {
        bool ended = false;
        bool done = false;
        QStringList states;
        QStringList statuses;
        qint64 elapsedMs = 0;
        QByteArray kept; // the body kept for a later attempt, which the run lets go of
    };
    int addRow(const QString& url, const QString& type = u"pdf"_s, const QString& referer = {});
    Run run(int row, int timeoutMs = 8000);
    // The transfer running now, for tests that act on it mid-way.
    ItemTransfer* begin(int row);
    // What the ended transfer kept for a later attempt (a hidden file in the folder), read and let go of.
    QByteArray releaseKeptBody(ItemTransfer& t);
    QString out(const QString& name = {}) const { return m_folder + name; }

    std::unique_ptr<TestHttpServer> m_server;
    TransferWorld m_world;
    std::unique_ptr<NetworkContext> m_network;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadListModel> m_list;
    std::unique_ptr<ItemTransfer> m_transfer;
    ItemTransfer::Settings m_settings;
    QString m_folder; // ends in a separator; made by the transfer
};

void tst_ItemTransfer::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_network = std::make_unique<NetworkContext>();
    QString world;
    QVERIFY2(m_world.enter(*m_server, *m_network, &world), qPrintable(world));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_list = std::make_unique<DownloadListModel>();
    m_folder = QDir::toNativeSeparators(m_dir->filePath(u"out"_s)) + QDir::separator();
    m_settings = {};
    m_settings.maxFileSizeMB = 1;
    m_settings.headerTimeoutMs = 3000;
    m_settings.stallTimeoutMs = 3000;
    m_settings.tickMs = 25;
    // Something beside the download folder that no transfer may touch.
    QVERIFY(writeFile(m_dir->filePath(u"beside.pdf"_s), "beside"));
}

void tst_ItemTransfer::cleanup()
{
    m_world.leave();
    m_transfer.reset();
    m_list.reset();
    m_network.reset();
    m_server.reset();
    m_dir.reset();
}

int tst_ItemTransfer::addRow(const QString& url, const QString& type, const QString& referer)
{
    m_list->addItem(url, kName, type, out(), referer, DownloadItemState::Downloading);
    return m_list->count() - 1;
}

ItemTransfer* tst_ItemTransfer::begin(int row)
{
    m_transfer = std::make_unique<ItemTransfer>(*m_network, *m_list, row, m_settings);
    return m_transfer.get();
}

tst_ItemTransfer::Run tst_ItemTransfer::run(int row, int timeoutMs)
{
    ItemTransfer* t = begin(row);
    Run r;
    QSignalSpy finished(t, &ItemTransfer::finished);
    connect(t, &ItemTransfer::stateText, this, [&r](const QString& s) { r.states << s; });
    connect(t, &ItemTransfer::statusText, this, [&r](const QString& s) { r.statuses << s; });
    QElapsedTimer clock;
    clock.start();
    t->start();
    if (!finished.isEmpty())
        return r; // never from inside start()
    r.ended = QTest::qWaitFor([&] { return !finished.isEmpty(); }, timeoutMs);
    r.elapsedMs = clock.elapsed();
    QTest::qWait(30);
    if (finished.count() != 1) {
        r.ended = false;
        return r;
    }
    r.done = finished.at(0).at(0).toBool();
    r.kept = releaseKeptBody(*t);
    disconnect(t, nullptr, this, nullptr);
    return r;
}

QByteArray tst_ItemTransfer::releaseKeptBody(ItemTransfer& t)
{
    const std::unique_ptr<ResumePoint> point = t.takeResumePoint();
    if (!point)
        return {};
    const QFileInfo part(point->partPath());
    if (!part.fileName().startsWith(u'.') || QDir(part.absolutePath()) != QDir(out()))
        return "not hidden beside the document";
    return readFile(part.filePath());
}

// ---- outcomes -------------------------------------------------------------------------------------

void tst_ItemTransfer::outcomes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<TestHttpResponse>("response");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("content"); // of "报告 x.<type>"; empty: no file at all
    QTest::addColumn<int>("requests");
    // Why the row did not end well; "{site}" is the world's address, "*" any figure.
    QTest::addColumn<QString>("reason");

    const int done = int(DownloadItemState::Done);
    const int failed = int(DownloadItemState::Failed);
    using F = TestHttpResponse::Framing;

    TestHttpResponse withLength = TestHttpResponse::bytes(pdf(150001), "application/pdf");
    withLength.pieceSize = 16384;
    withLength.pieceIntervalMs = 2;
    QTest::newRow("length") << u"/doc"_s << withLength << done << u"150001"_s << u"150001"_s << u"100%"_s
                            << u"pdf"_s << pdf(150001) << 1 << QString();

    QTest::newRow("chunked 200 OK") << u"/doc"_s
                                    << framed(TestHttpResponse::bytes(pdf(70001), "application/pdf"),
                                              F::Chunked)
                                    << done << u"70001"_s << u"70001"_s << u"100%"_s << u"pdf"_s << pdf(70001)
                                    << 1 << QString();

    QTest::newRow("close-delimited 200 OK")
        << u"/doc"_s << framed(TestHttpResponse::bytes(pdf(7001), "application/pdf"), F::CloseDelimited)
        << done << u"7001"_s << u"7001"_s << u"100%"_s << u"pdf"_s << pdf(7001) << 1 << QString();

    // Neither a length nor "200 OK": fetched again whole, and the real count (odd) is reported.
    QTest::newRow("no length, other status: fetched whole")
        << u"/doc"_s
        << framed(status(TestHttpResponse::bytes(pdf(12345), "application/pdf"), 203), F::Chunked) << done
        << u"12345"_s << u"12345"_s << u"100%"_s << u"pdf"_s << pdf(12345) << 2 << QString();

    const TestHttpResponse notFound = TestHttpResponse::notFound();
    const QString notFoundSize = QString::number(notFound.body.size());
    QTest::newRow("404 page with a length")
        << u"/doc"_s << notFound << done << notFoundSize << notFoundSize << u"100%"_s << u"htm"_s
        << notFound.body << 1 << u"HTTP 404（未找到）"_s;

    const QByteArray errorPage = "<html><head><title>500</title></head><body>broken</body></html>";
    QTest::newRow("500 page without a length")
        << u"/doc"_s << framed(status(TestHttpResponse::html(errorPage), 500), F::Chunked) << done
        << QString::number(errorPage.size()) << QString::number(errorPage.size()) << u"100%"_s << u"htm"_s
        << errorPage << 2 << u"HTTP 500（服务器内部错误）"_s;

    QTest::newRow("500 without a body")
        << u"/doc"_s << status(TestHttpResponse::bytes({}, "text/plain"), 500) << failed << QString()
        << QString() << QString() << u"txt"_s << QByteArray() << 2
        << u"HTTP 500（服务器内部错误），服务器没有返回内容"_s;

    QTest::newRow("a single byte") << u"/doc"_s << TestHttpResponse::bytes("%", "application/pdf") << failed
                                   << kAny << kAny << kAny << u"pdf"_s << QByteArray() << 1
                                   << u"服务器没有返回内容"_s;

    QTest::newRow("too large by its length")
        << u"/doc"_s << TestHttpResponse::bytes(pdf(1024 * 1024 + 1), "application/pdf") << done << QString()
        << QString() << u"大文件，跳过"_s << u"pdf"_s << QByteArray() << 1
        << u"文件超过大小限制 1 MB：共 1048577 字节"_s;

    TestHttpResponse growing = framed(TestHttpResponse::bytes(pdf(1500000), "application/pdf"), F::Chunked);
    growing.pieceSize = 100000;
    QTest::newRow("too large while streaming: nothing kept")
        << u"/doc"_s << growing << done << u"未知"_s << kAny << u"大文件，跳过"_s << u"pdf"_s << QByteArray()
        << 1 << u"文件超过大小限制 1 MB：已收到 * 字节"_s;

    TestHttpResponse cut = TestHttpResponse::bytes(pdf(5000), "application/pdf");
    cut.declaredLength = 9000;
    QTest::newRow("closes before the announced end")
        << u"/doc"_s << cut << failed << u"下载失败"_s << kAny << kAny << u"pdf"_s << QByteArray() << 1
        << u"连接中断，文件不完整：收到 * 字节，应为 9000 字节"_s;

    TestHttpResponse chunkedCut;
    chunkedCut.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "400\r\n" +
                     pdf(1024) + "\r\n400\r\n" + payload(10);
    QTest::newRow("chunked body cut off")
        << u"/doc"_s << chunkedCut << failed << u"下载失败"_s << kAny << kAny << u"pdf"_s << QByteArray() << 1
        << u"连接中断，文件不完整：收到 * 字节"_s;

    TestHttpResponse longer = TestHttpResponse::bytes(pdf(900), "application/pdf");
    longer.declaredLength = 600;
    QTest::newRow("more bytes than announced")
        << u"/doc"_s << longer << done << u"600"_s << u"600"_s << u"100%"_s << u"pdf"_s << pdf(900).left(600)
        << 1 << QString();

    QTest::newRow("charset without a known type means a page")
        << u"/doc"_s << TestHttpResponse::bytes(text(300), "application/octet-stream; charset=UTF-8") << done
        << u"300"_s << u"300"_s << u"100%"_s << u"htm"_s << text(300) << 1 << u"得到的是网页，不是文档"_s;

    QTest::newRow("type from Content-Disposition; the path in it is ignored")
        << u"/doc"_s
        << TestHttpResponse::bytes(text(40), "application/octet-stream")
               .withHeader("Content-Disposition", "attachment; filename=\"../../../evil/Paper 2019.rtf\"")
        << done << u"40"_s << u"40"_s << u"100%"_s << u"rtf"_s << text(40) << 1 << QString();

    QTest::newRow("Content-Type wins over Content-Disposition")
        << u"/doc"_s
        << TestHttpResponse::bytes(pdf(40), "application/pdf")
               .withHeader("Content-Disposition", "attachment; filename=x.doc")
        << done << u"40"_s << u"40"_s << u"100%"_s << u"pdf"_s << pdf(40) << 1 << QString();

    QTest::newRow("hostile Content-Disposition: long name, control character")
        << u"/doc"_s
        << TestHttpResponse::bytes(text(41), "application/octet-stream")
               .withHeader("Content-Disposition",
                           "attachment; filename=\"" + QByteArray(4000, 'A') + "/..\\.\x01\x7f" + "docx\"")
        << done << u"41"_s << u"41"_s << u"100%"_s << u"pdf"_s << text(41) << 1 << QString();

    QTest::newRow("Content-Disposition of dots only")
        << u"/doc"_s
        << TestHttpResponse::bytes(text(42), "application/octet-stream")
               .withHeader("Content-Disposition", "inline; filename=\"..\"")
        << done << u"42"_s << u"42"_s << u"100%"_s << u"pdf"_s << text(42) << 1 << QString();

    QTest::newRow("redirects to the file")
        << u"/hop/0"_s << TestHttpResponse::bytes(pdf(3000), "application/pdf") << done << u"3000"_s
        << u"3000"_s << u"100%"_s << u"pdf"_s << pdf(3000) << 1 << QString();

    QTest::newRow("redirect loop") << u"/loop"_s << TestHttpResponse::bytes(pdf(30), "application/pdf")
                                   << failed << QString() << QString() << QString() << u"pdf"_s
                                   << QByteArray() << 0 << u"重定向形成循环"_s;

    QTest::newRow("redirect back after setting a cookie")
        << u"/session"_s << TestHttpResponse::bytes(pdf(3000), "application/pdf") << done << u"3000"_s
        << u"3000"_s << u"100%"_s << u"pdf"_s << pdf(3000) << 1 << QString();

    QTest::newRow("back to itself, setting a cookie every time")
        << u"/cookieloop"_s << TestHttpResponse::bytes(pdf(30), "application/pdf") << failed << QString()
        << QString() << QString() << u"pdf"_s << QByteArray() << 0 << u"重定向形成循环"_s;

    QTest::newRow("more than 20 redirects")
        << u"/far/0"_s << TestHttpResponse::bytes(pdf(30), "application/pdf") << failed << QString()
        << QString() << QString() << u"pdf"_s << QByteArray() << 0 << u"重定向次数过多（超过 20 次）"_s;

    // Landing pages: "/file" is a document, "/gone" is not there.
    QTest::newRow("landing page refreshes to the document")
        << u"/doc"_s
        << TestHttpResponse::html(u"<meta http-equiv=\"refresh\" content=\"0; url=/file\">稍候"_s) << done
        << u"2000"_s << u"2000"_s << u"100%"_s << u"pdf"_s << pdf(2000) << 1 << QString();
    QTest::newRow("landing page leads to a missing document")
        << u"/doc"_s << TestHttpResponse::html(u"<script>location.href = '/gone';</script>"_s) << done
        << notFoundSize << notFoundSize << u"100%"_s << u"htm"_s << notFound.body << 1
        << u"已跟随说明页面：{site}/gone；HTTP 404（未找到）"_s;
    const QByteArray twoLinks = "<a href=\"/a.pdf\">a</a> <a href=\"/b.pdf\">b</a>";
    QTest::newRow("landing page offers two documents")
        << u"/doc"_s << TestHttpResponse::html(twoLinks) << done << QString::number(twoLinks.size())
        << QString::number(twoLinks.size()) << u"100%"_s << u"html"_s << twoLinks << 1
        << u"说明页面上有 2 个文档链接，无法确定下载哪一个"_s;
    const QByteArray check = u"<title>百度安全验证</title><a href=\"/file\">x.pdf</a>"_s.toUtf8();
    QTest::newRow("the search engine's human check")
        << u"/doc"_s << TestHttpResponse::html(check) << done << QString::number(check.size())
        << QString::number(check.size()) << u"100%"_s << u"html"_s << check << 1
        << u"搜索引擎的安全验证页面，需要先在浏览器中通过验证"_s;
}

void tst_ItemTransfer::outcomes()
{
    if (m_world.overTls() && frontAltersTheAnswer(QTest::currentDataTag()))
        QSKIP("the HTTPS front cannot pass this answer on as the server sent it");
    QFETCH(QString, path);
    QFETCH(TestHttpResponse, response);
    QFETCH(int, state);
    QFETCH(QString, size);
    QFETCH(QString, received);
    QFETCH(QString, progress);
    QFETCH(QString, type);
    QFETCH(QByteArray, content);
    QFETCH(int, requests);
    QFETCH(QString, reason);

    m_server->serve(u"/doc"_s, response);
    m_server->serve(u"/file"_s, TestHttpResponse::bytes(pdf(2000), "application/pdf"));
    m_server->routePrefix(u"/hop/"_s, [](const TestHttpRequest& r) {
        const int n = r.path.mid(5).toInt();
        return TestHttpResponse::redirect(n >= 2 ? "/doc" : "/hop/" + QByteArray::number(n + 1));
    });
    m_server->serve(u"/loop"_s, TestHttpResponse::redirect("/loop"));
    m_server->serve(u"/cookieloop"_s,
                    TestHttpResponse::redirect("/cookieloop").withHeader("Set-Cookie", "visit=1; Path=/"));
    // Back to itself with a session cookie, then on to the document.
    m_server->route(u"/session"_s, [](const TestHttpRequest& r) {
        if (r.header("Cookie").contains("session=1"))
            return TestHttpResponse::redirect("/doc");
        return TestHttpResponse::redirect("/session").withHeader("Set-Cookie", "session=1; Path=/");
    });
    m_server->routePrefix(u"/far/"_s, [](const TestHttpRequest& r) {
        const int n = r.path.mid(5).toInt();
        return TestHttpResponse::redirect(n >= 21 ? "/doc" : "/far/" + QByteArray::number(n + 1));
    });

    const int row = addRow(m_world.url(path).toString());
    const Run r = run(row);
    QVERIFY(r.ended);
    const DownloadItem& item = m_list->at(row);
    QCOMPARE(int(item.state), state);
    // Only a failure keeps a body, and only what the server sent.
    QVERIFY(r.kept.isEmpty() || (!r.done && response.body.startsWith(r.kept)));
    if (reason.endsWith(u"服务器没有返回内容"_s))
        QVERIFY(r.kept.isEmpty());
    QCOMPARE(r.done, state == int(DownloadItemState::Done));
    if (size != kAny)
        QCOMPARE(item.size, size);
    if (received != kAny)
        QCOMPARE(item.received, received);
    if (progress != kAny)
        QCOMPARE(item.progress, progress);
    QCOMPARE(item.type, type);
    QCOMPARE(item.name, kName);
    QCOMPARE(m_server->requestsTo(u"/doc"_s).size(), requests);
    reason.replace(u"{site}"_s, m_world.url(QString()).toString());
    QVERIFY2(matchesPattern(item.reason, reason), qPrintable(item.reason));

    const QStringList expected = content.isEmpty() ? QStringList() : QStringList{kName + u'.' + type};
    QCOMPARE(entries(out()), expected);
    if (!content.isEmpty())
        QCOMPARE(readFile(out(expected.at(0))), content);
    // The folder is made only once the headers are judged fit.
    QStringList beside = entries(m_dir->path());
    beside.removeAll(u"out"_s);
    QCOMPARE(beside, QStringList{u"beside.pdf"_s});

    // The Referer goes with the transfer, and with the whole-body fetch too: hosts that check it
    // would answer that one with an error page.
    const QList<TestHttpRequest> seen = m_server->requestsTo(u"/doc"_s);
    if (path == u"/doc"_s && !seen.isEmpty()) {
        QCOMPARE(seen.at(0).header("Referer"), m_world.url(QString()).toEncoded());
        if (seen.size() > 1)
            QCOMPARE(seen.at(1).header("Referer"), seen.at(0).header("Referer"));
    }
    // A landing page is the Referer of its document.
    for (const QString& followed : {u"/file"_s, u"/gone"_s}) {
        for (const TestHttpRequest& request : m_server->requestsTo(followed))
            QCOMPARE(request.header("Referer"), m_world.url(path).toEncoded());
    }
}

// ---- time-outs ------------------------------------------------------------------------------------

void tst_ItemTransfer::timeouts_data()
{
    QTest::addColumn<TestHttpResponse>("response");
    QTest::addColumn<bool>("completes");
    QTest::addColumn<QString>("size");   // on failure
    QTest::addColumn<QString>("reason"); // on failure
    QTest::addColumn<int>("kept");       // bytes kept for a later attempt to go on with

    const QString stalled = u"超时：0.6 秒内没有收到新的数据（已收到 * 字节）"_s;
    QTest::newRow("no answer: headers time out")
        << TestHttpResponse::never() << false << QString() << u"超时：0.6 秒内服务器没有回应"_s << 0;

    TestHttpResponse midBody = TestHttpResponse::bytes(pdf(4000), "application/pdf");
    midBody.stallAfterBytes = 1500;
    QTest::newRow("stops in the middle") << midBody << false << u"下载失败"_s << stalled << 1500;

    TestHttpResponse wholeStall = TestHttpResponse::bytes(pdf(4000), "application/pdf");
    wholeStall.status = 203;
    wholeStall.framing = TestHttpResponse::Framing::Chunked;
    wholeStall.stallAfterBytes = 100;
    QTest::newRow("the whole-body fetch stops too") << wholeStall << false << u"下载失败"_s << stalled << 0;

    TestHttpResponse errorPageStops = TestHttpResponse::html(QByteArray(3000, 'x'));
    errorPageStops.status = 500;
    errorPageStops.stallAfterBytes = 100;
    QTest::newRow("error page that stops") << errorPageStops << false << u"下载失败"_s << stalled << 0;

    TestHttpResponse drip = TestHttpResponse::bytes(pdf(14), "application/pdf");
    drip.pieceSize = 1;
    drip.pieceIntervalMs = 120;
    QTest::newRow("drips a byte at a time") << drip << true << QString() << QString() << 0;

    TestHttpResponse dripChunked = drip;
    dripChunked.framing = TestHttpResponse::Framing::Chunked;
    QTest::newRow("drips chunks without a length") << dripChunked << true << QString() << QString() << 0;
}

void tst_ItemTransfer::timeouts()
{
    QFETCH(TestHttpResponse, response);
    QFETCH(bool, completes);
    QFETCH(QString, size);
    QFETCH(QString, reason);
    QFETCH(int, kept);

    m_settings.headerTimeoutMs = 600;
    m_settings.stallTimeoutMs = 600;
    m_server->serve(u"/slow"_s, response);
    const int row = addRow(m_world.url(u"/slow"_s).toString());
    const Run r = run(row);
    QVERIFY(r.ended);
    const DownloadItem& item = m_list->at(row);
    QVERIFY2(matchesPattern(item.reason, reason), qPrintable(item.reason));
    QCOMPARE(r.kept, response.body.left(kept));
    if (completes) {
        QCOMPARE(item.state, DownloadItemState::Done);
        QCOMPARE(readFile(out(kName + u".pdf"_s)), response.body);
        QVERIFY(r.elapsedMs > 1000); // outlived the time-out by delivering
        return;
    }
    QVERIFY(r.elapsedMs >= 550); // a timer may fire a little early
    QCOMPARE(item.state, DownloadItemState::Failed);
    QCOMPARE(item.size, size);
    QVERIFY(entries(out()).isEmpty());
    QVERIFY(r.states.last().startsWith(u"11 与主机通讯时出现了错误:"_s));
    QTRY_COMPARE(m_server->openConnections(), 0); // the request was given up
}

// ---- names and what stands at the path ------------------------------------------------------------

void tst_ItemTransfer::namingPolicies_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("written"); // the file the transfer writes, or the one it skipped
    QTest::addColumn<QString>("rowName");
    QTest::addColumn<bool>("skipped");

    // "x.pdf" and "x.txt" are there already.
    QTest::newRow("rename: counter") << u"重命名"_s << QByteArray("application/pdf") << u"x[001].pdf"_s
                                     << u"x[001]"_s << false;
    QTest::newRow("overwrite") << u"覆盖"_s << QByteArray("application/pdf") << u"x.pdf"_s << u"x"_s << false;
    // Skipping was decided before the request; the answer's type leads to another file, which is
    // skipped too rather than written over.
    QTest::newRow("skip, type changed by the answer")
        << u"跳过"_s << QByteArray("text/plain") << u"x.txt"_s << u"x"_s << true;
    QTest::newRow("rename after the type changed")
        << u"重命名"_s << QByteArray("text/plain") << u"x[001].txt"_s << u"x[001]"_s << false;
}

void tst_ItemTransfer::namingPolicies()
{
    QFETCH(QString, policy);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, written);
    QFETCH(QString, rowName);
    QFETCH(bool, skipped);

    QVERIFY(QDir().mkpath(out()));
    QVERIFY(writeFile(out(u"x.pdf"_s), "old pdf"));
    QVERIFY(writeFile(out(u"x.txt"_s), "old txt"));
    const QByteArray body = contentType == "application/pdf" ? pdf(500) : text(500);
    m_server->serve(u"/doc"_s, TestHttpResponse::bytes(body, contentType));
    m_settings.policy = policy;
    m_list->addItem(m_world.url(u"/doc"_s).toString(), u"x"_s, u"pdf"_s, out(), QString(),
                    DownloadItemState::Downloading);
    const Run r = run(0);
    QVERIFY(r.ended);
    QCOMPARE(m_list->at(0).state, DownloadItemState::Done);
    QCOMPARE(m_list->at(0).name, rowName);
    QCOMPARE(m_list->at(0).filePath(), out(written));
    QStringList expected{u"x.pdf"_s, u"x.txt"_s, written};
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(entries(out()), expected);
    if (skipped) {
        QCOMPARE(m_list->at(0).progress, u"已存在，跳过"_s);
        QCOMPARE(m_list->at(0).size + u'/' + m_list->at(0).received, u"7/7"_s);
    } else {
        QCOMPARE(readFile(out(written)), body);
    }
    if (skipped || written != u"x.pdf"_s)
        QCOMPARE(readFile(out(u"x.pdf"_s)), QByteArray("old pdf"));
    if (skipped || written != u"x.txt"_s)
        QCOMPARE(readFile(out(u"x.txt"_s)), QByteArray("old txt"));
}

// A file saved at the name while the body was on its way (by the user, another program) is
// replaced only under 覆盖.
void tst_ItemTransfer::fileSavedWhileTheBodyCame_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("written"); // where the body went; empty: nowhere
    QTest::addColumn<QString>("rowName");
    QTest::addColumn<bool>("folder"); // a folder is made at the name, not a file saved
    QTest::newRow("rename") << u"重命名"_s << u"x[001].pdf"_s << u"x[001]"_s << false;
    QTest::newRow("rename, a folder made") << u"重命名"_s << u"x[001].pdf"_s << u"x[001]"_s << true;
    QTest::newRow("skip") << u"跳过"_s << QString() << u"x"_s << false;
    QTest::newRow("skip, a folder made") << u"跳过"_s << QString() << u"x"_s << true;
    QTest::newRow("overwrite") << u"覆盖"_s << u"x.pdf"_s << u"x"_s << false;
}

void tst_ItemTransfer::fileSavedWhileTheBodyCame()
{
    QFETCH(QString, policy);
    QFETCH(QString, written);
    QFETCH(QString, rowName);
    QFETCH(bool, folder);
    const QByteArray body = pdf(6000);
    TestHttpResponse slow = TestHttpResponse::bytes(body, "application/pdf");
    slow.pieceSize = 1000;
    slow.pieceIntervalMs = 40;
    m_server->serve(u"/doc"_s, slow);
    m_settings.policy = policy;
    m_list->addItem(m_world.url(u"/doc"_s).toString(), u"x"_s, u"pdf"_s, out(), QString(),
                    DownloadItemState::Downloading);
    connect(m_list.get(), &QAbstractItemModel::dataChanged, this, [this, folder] {
        if (m_list->at(0).received.toLongLong() > 0 && !QFileInfo::exists(out(u"x.pdf"_s)))
            QVERIFY(folder ? QDir().mkdir(out(u"x.pdf"_s)) : writeFile(out(u"x.pdf"_s), "saved meanwhile"));
    });
    const Run r = run(0);
    QVERIFY(r.ended);
    // Skipped for a file; a folder there cannot be the document, and says so.
    const bool cannotReplace = written.isEmpty() && folder;
    QCOMPARE(m_list->at(0).state, cannotReplace ? DownloadItemState::Failed : DownloadItemState::Done);
    QCOMPARE(m_list->at(0).name, rowName);
    if (written.isEmpty())
        QCOMPARE(m_list->at(0).progress, cannotReplace ? u"无法替换"_s : u"已存在，跳过"_s);
    else
        QCOMPARE(readFile(out(written)), body);
    if (written != u"x.pdf"_s && !folder)
        QCOMPARE(readFile(out(u"x.pdf"_s)), QByteArray("saved meanwhile"));
    QStringList expected{u"x.pdf"_s, written.isEmpty() ? u"x.pdf"_s : written};
    expected.removeDuplicates();
    QCOMPARE(entries(out()), expected);
}

void tst_ItemTransfer::targetCannotBeReplaced()
{
    QVERIFY(QDir().mkpath(out(kName + u".pdf/inside"_s)));
    m_settings.policy = u"覆盖"_s;
    m_server->serve(u"/doc"_s, TestHttpResponse::bytes(pdf(500), "application/pdf"));
    const int row = addRow(m_world.url(u"/doc"_s).toString());
    const Run r = run(row);
    QVERIFY(r.ended);
    QVERIFY(!r.done);
    const DownloadItem& item = m_list->at(row);
    QCOMPARE(item.state, DownloadItemState::Failed);
    QCOMPARE(item.progress, u"无法替换"_s);
    QCOMPARE(item.reason, u"无法替换保存位置上已有的项目："_s + out(kName + u".pdf"_s));
    const QString length = QString::number(QFileInfo(out(kName + u".pdf"_s)).size());
    QCOMPARE(item.size, length);
    QCOMPARE(item.received, length);
    QVERIFY(QFileInfo(out(kName + u".pdf/inside"_s)).isDir());
    QCOMPARE(entries(out()), QStringList{kName + u".pdf"_s});
}

void tst_ItemTransfer::folderCannotBeCreated()
{
    // A folder below a plain file cannot exist, whoever runs the test.
    QVERIFY(writeFile(m_dir->filePath(u"plain"_s), "plain"));
    m_server->serve(u"/doc"_s, TestHttpResponse::bytes(pdf(500), "application/pdf"));
    m_list->addItem(m_world.url(u"/doc"_s).toString(), kName, u"pdf"_s,
                    QDir::toNativeSeparators(m_dir->filePath(u"plain/sub"_s)), QString(),
                    DownloadItemState::Downloading);
    const Run r = run(0);
    QVERIFY(r.ended);
    QCOMPARE(m_list->at(0).state, DownloadItemState::Failed);
    QCOMPARE(m_list->at(0).size, u"下载失败"_s);
    QVERIFY(m_list->at(0).reason.startsWith(u"无法创建保存文件夹："_s));
    QCOMPARE(readFile(m_dir->filePath(u"plain"_s)), QByteArray("plain"));
    QCOMPARE(entries(m_dir->path()), QStringList({u"beside.pdf"_s, u"plain"_s}));
}

void tst_ItemTransfer::failedOverwriteKeepsTheOlderFile()
{
    QVERIFY(QDir().mkpath(out()));
    QVERIFY(writeFile(out(kName + u".pdf"_s), "the older file"));
    m_settings.policy = u"覆盖"_s;
    m_settings.stallTimeoutMs = 300;
    TestHttpResponse cut = TestHttpResponse::bytes(pdf(4000), "application/pdf");
    cut.stallAfterBytes = 2000;
    m_server->serve(u"/doc"_s, cut);
    const int row = addRow(m_world.url(u"/doc"_s).toString());
    const Run r = run(row);
    QVERIFY(r.ended);
    QCOMPARE(m_list->at(row).state, DownloadItemState::Failed);
    QCOMPARE(readFile(out(kName + u".pdf"_s)), QByteArray("the older file"));
    QCOMPARE(entries(out()), QStringList{kName + u".pdf"_s});
}

// ---- stopping -------------------------------------------------------------------------------------

void tst_ItemTransfer::cancel_data()
{
    QTest::addColumn<bool>("afterHeaders");
    QTest::newRow("while the body streams") << true;
    QTest::newRow("before the headers") << false;
}

void tst_ItemTransfer::cancel()
{
    QFETCH(bool, afterHeaders);

    TestHttpResponse slow = TestHttpResponse::bytes(pdf(200000), "application/pdf");
    slow.pieceSize = 1000;
    slow.pieceIntervalMs = 10;
    if (!afterHeaders)
        slow = TestHttpResponse::never();
    m_server->serve(u"/doc"_s, slow);
    const int row = addRow(m_world.url(u"/doc"_s).toString());
    ItemTransfer* t = begin(row);
    QSignalSpy finished(t, &ItemTransfer::finished);
    t->start();
    if (afterHeaders)
        QTRY_VERIFY(t->bytesReceived() >= 5000);
    else
        QTRY_COMPARE(m_server->requestCount(), 1);
    t->cancel();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(m_list->at(row).state, DownloadItemState::Failed);
    QCOMPARE(m_list->at(row).size, u"下载取消"_s);
    QCOMPARE(m_list->at(row).reason, u"下载已取消"_s);
    // What came so far stays for a later attempt, hidden; let go of, it goes.
    const QByteArray kept = releaseKeptBody(*t);
    QCOMPARE(kept.size() >= 5000, afterHeaders);
    QVERIFY(slow.body.startsWith(kept));
    QCOMPARE(entries(out()), QStringList()); // no file, not even a temporary one
    QTRY_COMPARE(m_server->openConnections(), 0);
    t->cancel(); // once ended, nothing more
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void tst_ItemTransfer::rowRemovedMidTransfer()
{
    TestHttpResponse slow = TestHttpResponse::bytes(pdf(100000), "application/pdf");
    slow.pieceSize = 1000;
    slow.pieceIntervalMs = 10;
    m_server->serve(u"/doc"_s, slow);
    m_list->addItem(u"http://127.0.0.1:1/other"_s, u"other"_s, u"pdf"_s, out(), QString());
    const int row = addRow(m_world.url(u"/doc"_s).toString());
    ItemTransfer* t = begin(row);
    QSignalSpy finished(t, &ItemTransfer::finished);
    t->start();
    QTRY_VERIFY(t->bytesReceived() > 0);
    QCOMPARE(t->row(), 1);
    m_list->removeRowsAt({0});
    QCOMPARE(t->row(), 0); // follows its row
    m_list->removeRowsAt({0});
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(t->outcome(), ItemTransfer::Outcome::RowRemoved);
    QVERIFY(entries(out()).isEmpty());
}

// ---- the connection -------------------------------------------------------------------------------

void tst_ItemTransfer::refererAndProxy()
{
    m_server->serve(u"/doc"_s, TestHttpResponse::bytes(pdf(100), "application/pdf"));
    // Another site learns only which site the page is on.
    const int row =
        addRow(m_world.url(u"/doc"_s).toString(), u"pdf"_s, u"http://user:secret@pages.test/list?q=1#top"_s);
    QVERIFY(run(row).done);
    QCOMPARE(m_server->requestsTo(u"/doc"_s).at(0).header("Referer"), QByteArray("http://pages.test/"));
    // The page's own site gets its whole address; each hop of a redirect is judged again: here to
    // another site over http (a step down from https in the TLS world, which then sends none).
    QUrl elsewhere = m_server->url(u"/doc"_s);
    elsewhere.setHost(u"localhost"_s);
    m_server->serve(u"/hop"_s, TestHttpResponse::redirect(elsewhere.toEncoded()));
    m_server->clearLog();
    const QUrl page = m_world.url(u"/list?q=1"_s);
    QVERIFY(run(addRow(m_world.url(u"/hop"_s).toString(), u"pdf"_s, page.toString())).done);
    QCOMPARE(m_server->requestsTo(u"/hop"_s).at(0).header("Referer"), page.toEncoded());
    const TestHttpRequest atDocument = m_server->requestsTo(u"/doc"_s).at(0);
    QCOMPARE(atDocument.hasHeader("Referer"), !m_world.overTls());
    if (!m_world.overTls())
        QCOMPARE(atDocument.header("Referer"),
                 page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toEncoded() + '/');
    // Through another site back to the page's own: it gets the whole address again.
    m_server->serve(u"/back"_s, TestHttpResponse::redirect(m_world.url(u"/doc"_s).toEncoded()));
    m_server->clearLog();
    elsewhere.setPath(u"/back"_s);
    QVERIFY(run(addRow(elsewhere.toString(), u"pdf"_s, page.toString())).done);
    QCOMPARE(m_server->requestsTo(u"/doc"_s).at(0).header("Referer"), page.toEncoded());

    // Through the proxy of this mode: the proxy sees the whole address, the server nothing. (The
    // local proxy speaks plain HTTP only.)
    if (m_world.overTls())
        return;
    TestHttpServer proxy;
    proxy.serve(u"/doc"_s, TestHttpResponse::bytes(pdf(200), "application/pdf"));
    m_network->setProxy(true, u"127.0.0.1"_s, QString::number(proxy.port()));
    m_server->clearLog();
    m_list->clear();
    const int viaProxy = addRow(m_world.url(u"/doc"_s).toString());
    QVERIFY(run(viaProxy).done);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(proxy.requestCount(), 1);
    QCOMPARE(proxy.requests().at(0).target, m_world.url(u"/doc"_s).toEncoded());
    QCOMPARE(readFile(m_list->at(viaProxy).filePath()), pdf(200));
}

void tst_ItemTransfer::unreachableHosts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << u"refused"_s << u"无法连接服务器：服务器拒绝连接"_s;
    QTest::newRow("https on the given port") << u"https"_s << u"超时：0.8 秒内服务器没有回应"_s;
    QTest::newRow("not a web address")
        << u"file"_s << u"不支持的网址（只下载 http 和 https 网址）：file:///*"_s;
}

void tst_ItemTransfer::unreachableHosts()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    m_settings.headerTimeoutMs = 800;
    QString url;
    if (kind == u"refused"_s) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = u"http://127.0.0.1:%1/doc"_s.arg(closed.serverPort());
    } else if (kind == u"https"_s) {
        // The plain server on an explicit port: the TLS hello must arrive there, not at 443.
        url = u"https://127.0.0.1:%1/doc"_s.arg(m_server->port());
    } else {
        url = QUrl::fromLocalFile(m_dir->filePath(u"beside.pdf"_s)).toString();
    }
    const int row = addRow(url);
    const Run r = run(row);
    QVERIFY(r.ended);
    QCOMPARE(m_list->at(row).state, DownloadItemState::Failed);
    QCOMPARE(m_list->at(row).size, QString());
    QVERIFY2(matchesPattern(m_list->at(row).reason, reason), qPrintable(m_list->at(row).reason));
    QVERIFY(r.states.last().startsWith(u"11 与主机通讯时出现了错误:"_s));
    if (kind == u"https"_s)
        QVERIFY(m_server->bytesReceived() > 0);
    QVERIFY(!QFileInfo::exists(out()) || entries(out()).isEmpty());
    QCOMPARE(readFile(m_dir->filePath(u"beside.pdf"_s)), QByteArray("beside"));
}

void tst_ItemTransfer::panelTexts()
{
    m_server->serve(u"/doc"_s, TestHttpResponse::bytes(pdf(1000), "application/pdf"));
    const int row = addRow(m_world.url(u"/doc"_s).toString());
    const Run r = run(row);
    QVERIFY(r.done);
    QCOMPARE(r.statuses, QStringList({u"正在下载:"_s + kName, u"完成下载:"_s + kName}));
    // In the order the states happen, from the first to the last.
    const QStringList order{u"1 正在查询所指定的主机的 IP 地址..."_s,
                            u"3 正在与主机连接..."_s,
                            u"5 正在向主机发送请求..."_s,
                            u"6 发送请求已成功。"_s,
                            u"7 正在接收主机的响应..."_s,
                            u"8 已成功地接收到主机的响应。"_s,
                            u"12 该请求已经完成，并且所有数据均已接收到。"_s};
    QCOMPARE(r.states, order);
}

QTEST_GUILESS_MAIN(tst_ItemTransfer)
#include "tst_itemtransfer.moc"
