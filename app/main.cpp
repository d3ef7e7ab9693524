#include <QApplication>
#include <clocale>

#include "ui/QMainWindowLumo.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QMainWindowLumo window;
    window.show();
    return app.exec();
}
