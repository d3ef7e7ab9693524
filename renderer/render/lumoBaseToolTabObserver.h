#ifndef LUMO_BASE_TOOL_TAB_OBSERVER_H
#define LUMO_BASE_TOOL_TAB_OBSERVER_H

template <class T, class O>
class lumoBaseToolTabSubject;

// Observer side of the tool-tab link: the tab it is attached to and the id
// the tab gave it (null and 0 while detached).
template <class T>
class lumoBaseToolTabObserver
{
public:
    T *getSubject() const { return m_subject; }
    unsigned short getObserverId() const { return m_observerId; }

protected:
    lumoBaseToolTabObserver() = default;
    ~lumoBaseToolTabObserver() = default;

private:
    template <class, class>
    friend class lumoBaseToolTabSubject;

    T *m_subject = nullptr;
    unsigned short m_observerId = 0;
};

#endif // LUMO_BASE_TOOL_TAB_OBSERVER_H
