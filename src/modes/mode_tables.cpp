#include "modes/mode_tables.h"

const QString 터미널CWD마커 = QStringLiteral("__LUMORA_CWD__");

const QStringList 터미널대화형명령 = {
 "sudo", "su", "ssh", "vim", "vi", "nano", "emacs", "less", "more", "top", "htop", "man", "claude",
 "ftp", "telnet", "tmux", "screen", "crontab", "passwd", "python", "python3", "node", "irb", "mysql", "psql",
};

const QStringList 터미널REPL계열 = {"python", "python3", "node", "irb", "mysql", "psql"};

const QStringList PROFILE_CATEGORIES = {"계획", "목표", "좋아하는것", "잘하는것"};

const QList<ProfileQuestion> PROFILE_QUESTIONS = {
    {QStringLiteral("계획"), QStringLiteral("올해 안에 꼭 해보고 싶은 일은?")},
    {QStringLiteral("계획"), QStringLiteral("이번 달에 끝내고 싶은 일은?")},
    {QStringLiteral("계획"), QStringLiteral("이번 주에 꼭 하고 싶은 작은 일은?")},
    {QStringLiteral("계획"), QStringLiteral("내일 아침 제일 먼저 하고 싶은 일은?")},
    {QStringLiteral("계획"), QStringLiteral("5년 뒤엔 어디서 무얼 하고 있을까?")},
    {QStringLiteral("계획"), QStringLiteral("요즘 미루고 있는 일이 있다면?")},
    {QStringLiteral("계획"), QStringLiteral("가보고 싶은 곳이 있다면?")},
    {QStringLiteral("계획"), QStringLiteral("배우고 싶은 것이 있다면?")},
    {QStringLiteral("계획"), QStringLiteral("고치고 싶은 습관이 있다면?")},
    {QStringLiteral("계획"), QStringLiteral("만들고 싶은 새 습관이 있다면?")},
    {QStringLiteral("계획"), QStringLiteral("다음 휴가엔 뭘 하고 싶어?")},
    {QStringLiteral("계획"), QStringLiteral("올해 꼭 만나고 싶은 사람은?")},
    {QStringLiteral("계획"), QStringLiteral("돈이 생기면 제일 먼저 하고 싶은 일은?")},
    {QStringLiteral("계획"), QStringLiteral("그만두고 싶은 일이 있다면?")},
    {QStringLiteral("계획"), QStringLiteral("10년 뒤의 나에게 남기고 싶은 계획은?")},
    {QStringLiteral("목표"), QStringLiteral("올해 가장 이루고 싶은 목표는?")},
    {QStringLiteral("목표"), QStringLiteral("지금 가장 중요하게 여기는 목표는?")},
    {QStringLiteral("목표"), QStringLiteral("이 목표를 이루면 뭐가 달라질까?")},
    {QStringLiteral("목표"), QStringLiteral("목표를 이루는 데 가장 큰 걸림돌은?")},
    {QStringLiteral("목표"), QStringLiteral("그 걸림돌을 어떻게 넘을 생각이야?")},
    {QStringLiteral("목표"), QStringLiteral("이번 분기 목표 하나만 꼽는다면?")},
    {QStringLiteral("목표"), QStringLiteral("건강과 관련한 목표가 있다면?")},
    {QStringLiteral("목표"), QStringLiteral("돈과 관련한 목표가 있다면?")},
    {QStringLiteral("목표"), QStringLiteral("관계(가족·친구)와 관련한 목표가 있다면?")},
    {QStringLiteral("목표"), QStringLiteral("일/커리어와 관련한 목표가 있다면?")},
    {QStringLiteral("목표"), QStringLiteral("작년에 못 이룬 목표 중 다시 도전할 것은?")},
    {QStringLiteral("목표"), QStringLiteral("누군가 도와준다면 가장 받고 싶은 도움은?")},
    {QStringLiteral("목표"), QStringLiteral("목표를 이뤘는지 뭘 보고 알 수 있을까?")},
    {QStringLiteral("목표"), QStringLiteral("포기하고 싶었지만 붙잡고 있는 목표는?")},
    {QStringLiteral("목표"), QStringLiteral("지금 목표에 점수를 매긴다면 10점 중 몇 점?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("요즘 제일 좋아하는 음식은?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("요즘 자주 듣는 노래나 가수는?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("제일 좋아하는 계절은?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("쉬는 날 제일 하고 싶은 일은?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("좋아하는 색은?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("좋아하는 영화나 드라마는?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("좋아하는 책이나 작가는?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("제일 좋아하는 장소는?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("요즘 빠져 있는 취미는?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("좋아하는 날씨는?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("제일 좋아하는 동물은?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("좋아하는 향(냄새)이 있다면?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("제일 편안하게 느끼는 순간은?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("좋아하는 운동이 있다면?")},
    {QStringLiteral("좋아하는것"), QStringLiteral("요즘 제일 자주 웃게 만드는 것은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("남들보다 잘한다고 생각하는 것은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("주변 사람들이 자주 칭찬하는 점은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("힘들 때 나만의 극복 방법은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("친구들이 나에게 자주 부탁하는 일은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("일할 때 나의 강점은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("처음 배웠는데 금방 익힌 것이 있다면?")},
    {QStringLiteral("잘하는것"), QStringLiteral("남을 도울 때 자신 있는 분야는?")},
    {QStringLiteral("잘하는것"), QStringLiteral("나만의 문제 해결 방식이 있다면?")},
    {QStringLiteral("잘하는것"), QStringLiteral("칭찬받았을 때 가장 뿌듯했던 일은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("꾸준히 오래 해온 것이 있다면?")},
    {QStringLiteral("잘하는것"), QStringLiteral("위기에서 나를 구해준 나의 능력은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("다른 사람에게 가르쳐줄 수 있는 것은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("스스로 뿌듯한 습관이 있다면?")},
    {QStringLiteral("잘하는것"), QStringLiteral("예상보다 잘 해낸 최근의 일은?")},
    {QStringLiteral("잘하는것"), QStringLiteral("내가 나에게 자신 있게 소개할 수 있는 재능은?")},
};

const QSet<QString> PROFILE_STOPWORDS = {
    QStringLiteral("그리고"), QStringLiteral("그런데"), QStringLiteral("그래서"), QStringLiteral("하지만"), QStringLiteral("그냥"), QStringLiteral("정말"), QStringLiteral("진짜"), QStringLiteral("그것"),
    QStringLiteral("이것"), QStringLiteral("저것"), QStringLiteral("합니다"), QStringLiteral("있습니다"), QStringLiteral("없습니다"), QStringLiteral("같아요"), QStringLiteral("싶어요"), QStringLiteral("좋아요"),
    QStringLiteral("때문에"), QStringLiteral("위해서"), QStringLiteral("대해서"), QStringLiteral("요즘"), QStringLiteral("제일"), QStringLiteral("가장"), QStringLiteral("조금"), QStringLiteral("많이"),
    QStringLiteral("너무"), QStringLiteral("아직"), QStringLiteral("그리"), QStringLiteral("이제"), QStringLiteral("그럼"),
};
