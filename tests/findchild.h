#pragma once

#include <QString>
#include <QTest>

// FIND_CHILD(Type, var, parent, name) declares `Type *var`, the child of parent named name.
// A missing one (renamed, or of another kind) fails the test by its name, in every build,
// before anything uses it.
#define FIND_CHILD(Type, var, parent, name)                                                                            \
    Type *var = (parent).template findChild<Type *>(name);                                                             \
    QVERIFY2(var, qPrintable(QStringLiteral("no " #Type " named ") + QString(name)))
