/*
 * Renders the tray icons and lamp pictures to images and checks them by single pixels, by counting
 * red ones, or by comparing whole images. The colour checks use margins instead of exact values,
 * so a small change of shade passes while a swapped or faded picture fails. Only the bulb drawn by
 * paintOnlineBulb is held to an exact match. QTest runs a slot once for each row of the _data slot
 * that shares its name.
 */
#include "shell/pictures.h"

#include <QPainter>
#include <QtTest>

using namespace vorlane;

namespace {

QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Counts only nearly opaque pixels, so faint edges of a red stroke are left out. An opaque (200,
// 40, 40) passes; (200, 120, 40) fails because its green is not below 90.
bool reddish(const QColor &c)
{
    return c.alpha() > 200 && c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    void iconSizes();
    void lampsOnTransparentGround_data();
    void lampsOnTransparentGround();
    void litLampIsBrighterGreen();
    void offlineBulbIsPalerAndCrossedAtLowerLeft();
    void iconFilesDrawTheTrayBulb_data();
    void iconFilesDrawTheTrayBulb();
};

void TestPictures::iconSizes()
{
    const QList<QSize> online = Pictures::onlineIcon().availableSizes();
    QVERIFY(online.contains(QSize(16, 16)));
    QVERIFY(online.contains(QSize(32, 32)));
    // An exact list, unlike the checks above: a further size added to the offline icon fails here.
    QCOMPARE(Pictures::offlineIcon().availableSizes(), QList<QSize> { QSize(16, 16) });
}

void TestPictures::lampsOnTransparentGround_data()
{
    QTest::addColumn<QImage>("lamp");
    QTest::newRow("lit") << Pictures::litLamp().toImage();
    QTest::newRow("unlit") << Pictures::unlitLamp().toImage();
}

void TestPictures::lampsOnTransparentGround()
{
    QFETCH(QImage, lamp);
    QCOMPARE(lamp.size(), QSize(14, 14));
    for (const QPoint corner : { QPoint(0, 0), QPoint(13, 0), QPoint(0, 13), QPoint(13, 13) })
        QCOMPARE(at(lamp, corner.x(), corner.y()).alpha(), 0);
    QCOMPARE(at(lamp, 7, 9).alpha(), 255);
}

void TestPictures::litLampIsBrighterGreen()
{
    const QColor lit = at(Pictures::litLamp().toImage(), 8, 9);
    const QColor unlit = at(Pictures::unlitLamp().toImage(), 8, 9);
    QVERIFY(lit.green() > lit.red() + 60 && lit.green() > lit.blue() + 60);
    QVERIFY(unlit.green() >= unlit.red() && unlit.green() >= unlit.blue()); // grey-green
    QVERIFY(lit.green() > unlit.green() + 40);
    QVERIFY(lit.saturation() > unlit.saturation() + 60);
}

void TestPictures::offlineBulbIsPalerAndCrossedAtLowerLeft()
{
    const QImage online = Pictures::onlineIcon().pixmap(16, 16).toImage();
    const QImage offline = Pictures::offlineIcon().pixmap(16, 16).toImage();
    // The middle of the glass: the same bulb, less colour.
    QVERIFY(at(online, 8, 7).saturation() > at(offline, 8, 7).saturation() + 60);
    int redLowerLeft = 0, redElsewhere = 0;
    // The lower left quarter is x 0 to 7 and y 8 to 15: (7, 8) counts there, (7, 7) and (8, 8)
    // count as elsewhere.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            (x < 8 && y >= 8 ? redLowerLeft : redElsewhere) += reddish(at(offline, x, y)) ? 1 : 0;
    QVERIFY(redLowerLeft >= 6);
    QCOMPARE(redElsewhere, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QVERIFY(!reddish(at(online, x, y)));
}

// The icon files are painted by paintOnlineBulb at build time; at the tray's own sizes they are
// the tray's bulb pixel for pixel.
void TestPictures::iconFilesDrawTheTrayBulb_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("16 px") << 16;
    QTest::newRow("32 px") << 32;
}

void TestPictures::iconFilesDrawTheTrayBulb()
{
    QFETCH(int, side);
    QImage file(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, which would spoil the comparison wherever the
    // bulb does not paint.
    file.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&file);
        Pictures::paintOnlineBulb(painter, side);
    }
    // Images of different formats do not compare equal, so the pixmap's image is brought to the
    // format of the painted one.
    const QImage tray = Pictures::onlineIcon()
                            .pixmap(QSize(side, side))
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(tray.size(), file.size());
    QCOMPARE(tray, file);
    // Two blank images would also be equal; this looks at (8, 5) for 16 px and (16, 10) for 32 px.
    QVERIFY(at(file, side / 2, side / 3).alpha() == 255); // not an empty square
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
