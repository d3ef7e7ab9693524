#ifndef QSPLASHSCREENCOPYRIGHT_H
#define QSPLASHSCREENCOPYRIGHT_H

#include <QWidget>

class QTimer;

namespace Ui {
class QSplashScreenCopyright;
}

// Start-up picture with the makers' notice. Closes itself when its close
// time has elapsed (one tick of the close timer counts 1000 ms) or when
// "Start" is pressed.
//
// The tick's real length can be shortened through the environment variable
// LUMO_SPLASH_MS (milliseconds per tick); each tick still counts 1000 ms.
class QSplashScreenCopyright : public QWidget
{
    Q_OBJECT

public:
    explicit QSplashScreenCopyright(QWidget* parent = nullptr);
    ~QSplashScreenCopyright() override;

    int getCloseTime() const { return m_closeTime; }
    void setCloseTime(int milliseconds) { m_closeTime = milliseconds; }
    int getElapsedTime() const { return m_elapsedTime; }
    // Null once the splash has closed.
    QTimer* getCloseTimer() const { return m_closeTimer; }

    // Milliseconds one tick counts.
    static constexpr int kTickMs = 1000;
    // Real length of a tick: LUMO_SPLASH_MS when set to a positive number,
    // else kTickMs.
    static int tickInterval();

public slots:
    void on_m_start_app_clicked();
    void counterTimeClose();

private:
    void dropTimer();

    Ui::QSplashScreenCopyright* ui;
    QTimer* m_closeTimer;
    int m_elapsedTime;
    int m_closeTime;
};

#endif
