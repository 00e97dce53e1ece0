#pragma once

#include "core/note_data.h"

#include <QList>
#include <QString>

// Notes as people keep them: a few lines of Korean, some links, most optional fields set.
inline QList<NoteData> realisticNotes(int count) {
    static const QString lines[] = {
        QStringLiteral("오늘 할 일: 장보기, 세탁소 들르기"),
        QStringLiteral("회의 메모 — 3분기 예산안 검토, 다음 주 화요일까지 \"초안\" 공유"),
        QStringLiteral("https://example.com/문서/공유?id=42&탭=2"),
        QStringLiteral("전화번호 010-1234-5678 / 택배 도착 예정 😀"),
        QStringLiteral("생각: 작은 습관이 큰 변화를 만든다\t(출처 미상)"),
    };
    QList<NoteData> notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        NoteData n;
        n.id = QStringLiteral("8F14E45F-CEEA-467A-9575-%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
        for (int l = 0; l < 3 + i % 4; ++l)
            n.text += lines[(i + l) % 5] + '\n';
        n.r = 1.0, n.g = 0.96 - i % 7 * 0.013, n.b = 0.62, n.a = 1.0;
        n.displayUUID = QStringLiteral("1E2D3C4B-0000-4000-8000-00000000ABCD");
        n.offsetX = 40.5 + i % 50 * 17.25;
        n.offsetY = 812 - i % 40 * 13.125;
        n.width = 240, n.height = 220 + i % 5 * 10;
        n.fontSize = 14;
        n.links = QStringList{};
        if (i % 3 == 0 && i > 0) n.links->append(notes[i - 1].id);
        n.updatedAt = 1733990000.123 + i * 61.7;
        n.chatActive = false;
        n.collapsed = i % 9 == 0;
        if (i % 2 == 0) {
            n.spaceID = 1 + i % 4;
            n.spaceOrderIndex = i % 4;
        }
        if (*n.collapsed) n.expandedHeight = 220;
        if (i % 5 == 0) n.setName = QStringLiteral("업무");
        notes.append(std::move(n));
    }
    return notes;
}
