#ifndef LUMO_BASE_TOOL_TAB_SUBJECT_H
#define LUMO_BASE_TOOL_TAB_SUBJECT_H

#include "renderer/render/lumoToolTabDiffusionInterface.h"

#include <iostream>
#include <vector>

// Subject side of the tool-tab link: one observer list per dataset tab, the
// current one selected by the tab in front. Ids run across all lists and are
// never reused. The observers are not owned.
template <class T, class O = lumoToolTabDiffusionInterface>
class lumoBaseToolTabSubject
{
public:
    struct Entry
    {
        O *observer;
        unsigned short id;
    };
    typedef std::vector<Entry> ObserverList;

    lumoBaseToolTabSubject() = default;
    virtual ~lumoBaseToolTabSubject() = default;

    virtual void attach(O *observer)
    {
        if (m_lists.empty()) {
            std::cerr << "lumoBaseToolTabSubject::attach -> List of observers not created!" << std::endl;
            return;
        }
        if (m_currentList >= m_lists.size()) {
            std::cerr << "lumoBaseToolTabSubject::attach -> List position out of range!" << std::endl;
            return;
        }
        const unsigned short id = m_idCounter++;
        m_lists[m_currentList].push_back(Entry{observer, id});
        observer->m_subject = static_cast<T *>(this);
        observer->m_observerId = id;
        onAttach();
    }

    virtual void detach(O *observer)
    {
        if (m_lists.empty()) {
            std::cerr << "lumoBaseToolTabSubject::detach -> List of observers not created!" << std::endl;
            return;
        }
        if (observer->m_subject == nullptr)
            return;
        for (ObserverList &list : m_lists) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->id != observer->m_observerId)
                    continue;
                list.erase(it);
                observer->m_observerId = 0;
                observer->m_subject = nullptr;
                onDetach();
                return;
            }
        }
    }

    virtual void createList()
    {
        m_lists.emplace_back();
        m_currentList = static_cast<unsigned short>(m_lists.size() - 1);
        onCreateList();
    }

    virtual void deleteList(unsigned short n)
    {
        if (n >= m_lists.size()) {
            std::cerr << "lumoBaseToolTabSubject::deleteList -> List position out of range!" << std::endl;
            return;
        }
        m_lists.erase(m_lists.begin() + n);
        onDeleteList();
    }

    virtual void changeList(unsigned short n)
    {
        if (n >= m_lists.size()) {
            std::cerr << "lumoBaseToolTabSubject::changeList -> List position out of range!" << std::endl;
            return;
        }
        m_currentList = n;
        onChangeList();
    }

    virtual void onAttach() {}
    virtual void onDetach() {}
    virtual void onCreateList() {}
    virtual void onDeleteList() {}
    virtual void onChangeList() {}

    // Observers of the current list in list order; empty when the current
    // index names no list.
    std::vector<O *> getObserverList() const
    {
        std::vector<O *> out;
        if (m_lists.empty()) {
            std::cerr << "lumoBaseToolTabSubject::getObserverList -> List of observers not created!" << std::endl;
            return out;
        }
        if (m_currentList >= m_lists.size())
            return out;
        for (const Entry &e : m_lists[m_currentList])
            out.push_back(e.observer);
        return out;
    }

    size_t getNumberOfLists() const { return m_lists.size(); }
    unsigned short getCurrentList() const { return m_currentList; }
    const std::vector<ObserverList> &getLists() const { return m_lists; }

private:
    std::vector<ObserverList> m_lists;
    unsigned short m_currentList = 0;
    unsigned short m_idCounter = 0;
};

#endif // LUMO_BASE_TOOL_TAB_SUBJECT_H
