#include <QTest>
class TestCommonCore : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestCommonCore)
#include "test_common_core.moc"
