#include "ui/lumoDataManager.h"

lumoDataManager* lumoDataManager::getInstance()
{
    static lumoDataManager* instance = new lumoDataManager;
    return instance;
}

void lumoDataManager::loadVolume(const std::string&) {}
void lumoDataManager::setTransferFunction(int, lumoTransferFunctionTable*) {}
void lumoDataManager::createRegistrationWindows(int, int) {}

lumoMainWindowHolder* lumoMainWindowHolder::getInstance()
{
    static lumoMainWindowHolder* instance = new lumoMainWindowHolder;
    return instance;
}

void lumoMainWindowHolder::setMainWindow(QMainWindowLumo* window) { m_mainWindow = window; }
QMainWindowLumo* lumoMainWindowHolder::getMainWindow() const { return m_mainWindow; }
void lumoMainWindowHolder::addRenderers(const QList<lumoAbstractRender*>&) {}
