#include "app/QSplashScreenCopyright.h"

#include "ui_QSplashScreenCopyright.h"
#include "utilities/lumoEnvironment.h"

#include <QFontDatabase>
#include <QTimer>

#include <cstdlib>

// Compiled-in picture of the splash (the logo); registered here so that the
// linker keeps it with this class.
static void initStartupResources()
{
    Q_INIT_RESOURCE(lumo_startup);
}

int QSplashScreenCopyright::tickInterval()
{
    return static_cast<int>(lumoEnvironment::integerIn("LUMO_SPLASH_MS", 1, kTickMs, kTickMs));
}

QSplashScreenCopyright::QSplashScreenCopyright(QWidget* parent)
    : QWidget(parent), ui(new Ui::QSplashScreenCopyright), m_closeTimer(nullptr), m_elapsedTime(0),
      m_closeTime(5000)
{
    initStartupResources();
    ui->setupUi(this);
    m_closeTimer = new QTimer(this);
    QFontDatabase::addApplicationFont(":/Fonts/Ubuntu-R.ttf");
    connect(m_closeTimer, &QTimer::timeout, this, &QSplashScreenCopyright::counterTimeClose);
    m_closeTimer->start(tickInterval());
}

QSplashScreenCopyright::~QSplashScreenCopyright()
{
    delete ui;
}

void QSplashScreenCopyright::dropTimer()
{
    if (!m_closeTimer)
        return;
    m_closeTimer->stop();
    disconnect(m_closeTimer, nullptr, this, nullptr);
    // The timer may be the sender of the running slot.
    m_closeTimer->deleteLater();
    m_closeTimer = nullptr;
}

void QSplashScreenCopyright::counterTimeClose()
{
    if (!m_closeTimer)
        return;
    m_elapsedTime += kTickMs;
    // A close time that is not a whole number of ticks closes on the tick
    // that passes it.
    if (m_elapsedTime >= m_closeTime) {
        dropTimer();
        close();
    }
}

void QSplashScreenCopyright::on_m_start_app_clicked()
{
    close();
    dropTimer();
    close();
}
