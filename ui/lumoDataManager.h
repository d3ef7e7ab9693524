#ifndef LUMODATAMANAGER_H
#define LUMODATAMANAGER_H

#include <QList>
#include <string>

class QMainWindowLumo;
class lumoAbstractRender;
class lumoTransferFunctionTable;

// Placeholder until the class is built.
class lumoDataManager
{
public:
    static lumoDataManager* getInstance();
    void loadVolume(const std::string& path);
    void setTransferFunction(int index, lumoTransferFunctionTable* table);
    void createRegistrationWindows(int reference, int floating);
};

class lumoMainWindowHolder
{
public:
    static lumoMainWindowHolder* getInstance();
    void setMainWindow(QMainWindowLumo* window);
    QMainWindowLumo* getMainWindow() const;
    void addRenderers(const QList<lumoAbstractRender*>& renderers);

private:
    QMainWindowLumo* m_mainWindow = nullptr;
};

#endif
