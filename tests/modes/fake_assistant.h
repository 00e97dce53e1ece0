#pragma once

#include "support/fake_service_server.h"

#include <QtGlobal>

// One fake assistant for the whole test binary: the assistant base is read once per run, so every
// test of this folder that reaches it (chat, phrases) shares this server.
inline FakeServiceServer& assistant() {
    static FakeServiceServer* server = [] {
        auto* s = new FakeServiceServer;
        qputenv("LUMORA_AI_BASE", s->serviceBase("ai").toUtf8());
        return s;
    }();
    return *server;
}
