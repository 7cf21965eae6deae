#pragma once

#include <QString>

// The back-office user a login was made as: the id the back office gives the
// user, and the e-mail address it answers with (shown in lists).
struct BackOfficeUser {
    QString id;
    QString email;

    bool isEmpty() const { return id.isEmpty(); }
    bool operator==(const BackOfficeUser& other) const { return id == other.id; }
};
