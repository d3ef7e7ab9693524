#ifndef LUMO_DIGITIZER_LINK_H
#define LUMO_DIGITIZER_LINK_H

// What the marker dialog sees of the stylus tracker: whether tracker space
// is synchronised with volume space, each press of the stylus button (the
// 3D cursor has already been moved to the point when it is announced) and
// the loss of the connection. The digitizer dialog owns one and drives it.

#include <QObject>

#include <glm/glm.hpp>

class lumoDigitizerLink : public QObject
{
    Q_OBJECT

public:
    explicit lumoDigitizerLink(QObject* parent = nullptr) : QObject(parent) {}

    bool isSynchronized() const { return m_synchronized; }
    void setSynchronized(bool synchronized) { m_synchronized = synchronized; }

    // Announces a stylus press at p.
    void pressButton(const glm::vec3& p) { emit buttonPressed(p); }
    // The connection to the tracker was lost: no press comes until it is
    // connected and synchronised again.
    void announceLoss()
    {
        m_synchronized = false;
        emit connectionLost();
    }

signals:
    void buttonPressed(glm::vec3 point);
    void connectionLost();

private:
    bool m_synchronized = false;
};

#endif
