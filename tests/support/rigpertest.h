#pragma once

#include "support/startuprig.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace vorlane::test {

// A fresh start-up rig for each test function, its settings file in a folder of the test
// class's own: the class calls renew() from init() and clear() from cleanup().
class RigPerTest
{
public:
    StartupRig &renew()
    {
        QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("Settings.ini")));
        m_rig = std::make_unique<StartupRig>(folder());
        return *m_rig;
    }
    void clear() { m_rig.reset(); }
    bool isValid() const { return m_dir.isValid(); }
    std::string folder() const { return m_dir.path().toStdString(); }

    StartupRig &operator*() const { return *m_rig; }
    StartupRig *operator->() const { return m_rig.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StartupRig> m_rig;
};

} // namespace vorlane::test
