// Where tests leave their pictures: in $VELMORA_SNAPSHOT_DIR when it is set, otherwise
// under the build folder, so they outlive the test's temporary home and can be looked at
// afterwards.
#pragma once

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

namespace velmora::test {

inline QString snapshotPath(const QString& name) {
    QString root = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR");
    if (root.isEmpty()) {
        root = (qEnvironmentVariableIsSet("VELMORA_BINARY_DIR")
                    ? qEnvironmentVariable("VELMORA_BINARY_DIR")
                    : QDir::tempPath()) +
               QStringLiteral("/snapshots");
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("%1/%2.%3/%4.png").arg(root, info->test_suite_name(), info->name(), name);
}

} // namespace velmora::test
