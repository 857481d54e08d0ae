// The export of the employee list in remote mode: the records come through the application
// server and the file is the one direct mode writes.
#include "export/employee_export.h"
#include "server/server_fixture.h"

#include <QFile>

namespace hx {
namespace {

// Both gateways read the one database that this fixture fills, so any difference between the two
// exported files comes from the route the records take.
class RemoteExport : public test::RemoteFixture {
 protected:
  void SetUp() override {
    // The rows hold the awkward cases: a line break inside a remark, a name starting with "=",
    // NULLs, a birth date of only four digits, and an employee of branch 02.
    install_.sql(QStringLiteral(
        "INSERT INTO HXC08 VALUES ('01', '經理');"
        "INSERT INTO HXC10 VALUES ('1', '男'), ('2', '女');"
        "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, SEX_TYPE, JOB_TITLE, STATUS_CODE,"
        " BIRTH_DATE, REMK_1, EMAIL) VALUES"
        " ('01', '010001', '王大明', 'David', '1', '01', '1', '19760809', '第一行\r\n第二行', ''),"
        " ('01', '010002', '=李小華', NULL, '2', '99', '3', '2011', NULL, '@x'),"
        " ('02', '020001', '趙分店', 'Chao', '1', '01', '1', '', '', '');"));
    StartServer();
  }
  // A failed open is recorded without stopping the test, and the result is then empty.
  QByteArray bytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
  }
};

TEST_F(RemoteExport, WritesWhatDirectModeWrites) {
  // Three numbers are asked for, out of order, but 020001 belongs to branch 02, so an export for
  // branch 01 counts 2.
  const QStringList numbers = {"010002", "010001", "020001"};
  Gateway direct;
  direct.OpenDirect(install_.connectionString());
  const QString directPath = install_.root() + QStringLiteral("/direct.csv");
  EXPECT_EQ(employee::ExportEmployees(direct, QStringLiteral("01"), numbers, directPath, {}), 2);

  const auto remote = RemoteGateway();
  const QString remotePath = install_.root() + QStringLiteral("/remote.csv");
  EXPECT_EQ(employee::ExportEmployees(*remote, QStringLiteral("01"), numbers, remotePath, {}), 2);
  const QByteArray written = bytes(remotePath);
  EXPECT_EQ(written, bytes(directPath));
  EXPECT_TRUE(written.contains("\"第一行\r\n第二行\"")) << written.toStdString();
  EXPECT_TRUE(written.contains(",'=李小華,")) << written.toStdString();
  EXPECT_FALSE(written.contains("趙分店"));
}

}  // namespace
}  // namespace hx
