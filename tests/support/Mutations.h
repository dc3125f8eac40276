// Randomised runs over readers of outside data: inputs made by mutating a few sample
// inputs at random (bytes flipped, inserted, dropped, repeated; tokens that readers trip
// on put in; inputs spliced), checked against what must hold for every input.
//
// A run takes `rounds` inputs; VELMORA_FUZZ_SECONDS=N makes it go on for N seconds
// instead (the long runs), and VELMORA_FUZZ_SEED picks the seed (else a fixed one), so a
// failure is repeated from the seed its message gives.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>

#include <cstdio>
#include <string>

namespace velmora::test {

class Mutations {
public:
    Mutations(QList<QByteArray> seeds, QList<QByteArray> tokens, qint64 rounds)
        : m_seeds(std::move(seeds))
        , m_tokens(std::move(tokens))
        , m_rounds(rounds)
        , m_seed(quint32(qEnvironmentVariableIntValue("VELMORA_FUZZ_SEED")))
        , m_seconds(qEnvironmentVariableIntValue("VELMORA_FUZZ_SECONDS"))
        , m_random(m_seed ? m_seed : 58) {
        m_clock.start();
    }
    ~Mutations() {
        if (m_seconds > 0)
            std::printf("%s: %lld inputs\n", where().c_str(), static_cast<long long>(m_done));
    }
    Mutations(const Mutations&) = delete;
    Mutations& operator=(const Mutations&) = delete;

    // Whether another input is due.
    bool more() {
        if (m_seconds > 0) return m_clock.elapsed() < m_seconds * 1000LL;
        return m_done < m_rounds;
    }

    QByteArray next() {
        ++m_done;
        QByteArray data = pick();
        // Mostly a few local changes, so that much of what comes out is still nearly
        // well-formed and reaches past the readers' first checks.
        const int count =
            int(m_random.bounded(4) == 0 ? m_random.bounded(1, 9) : m_random.bounded(1, 3));
        for (int i = 0; i < count; ++i)
            mutate(data);
        return data;
    }

    // Keeps an input that went far in the reader (a message it took, a file it read) as
    // a starting point for later ones, so that mutations pile up on what still works.
    void keep(const QByteArray& data) {
        if (data.size() > 1 << 16) return;
        if (m_pool.size() < 256)
            m_pool.append(data);
        else
            m_pool[m_random.bounded(m_pool.size())] = data;
    }

    qint64 done() const { return m_done; }
    std::string where() const {
        return "round " + std::to_string(m_done) + " of seed " +
               std::to_string(m_seed ? m_seed : 58);
    }
    QRandomGenerator& random() { return m_random; }

private:
    QByteArray pick() {
        if (!m_pool.isEmpty() && m_random.bounded(2) == 0)
            return m_pool[m_random.bounded(m_pool.size())];
        return m_seeds[m_random.bounded(m_seeds.size())];
    }

    qsizetype at(const QByteArray& data) {
        return qsizetype(m_random.bounded(quint32(data.size() + 1)));
    }

    void mutate(QByteArray& data) {
        switch (m_random.bounded(12)) {
        case 0: // flip a byte
            if (!data.isEmpty()) {
                const qsizetype i = at(data) % data.size();
                data[i] = char(data[i] ^ (1 << m_random.bounded(8)));
            }
            break;
        case 1: // a random byte
            data.insert(at(data), char(m_random.bounded(256)));
            break;
        case 2: { // drop a piece, now and then all the rest
            const qsizetype from = at(data);
            const quint32 most = quint32(m_random.bounded(8) == 0 ? data.size() - from + 1 : 32);
            data.remove(from, qsizetype(m_random.bounded(most)));
            break;
        }
        case 3: { // repeat a piece, now and then many times
            const qsizetype from = at(data);
            const qsizetype size =
                std::min<qsizetype>(data.size() - from, qsizetype(m_random.bounded(64)));
            const int times = m_random.bounded(16) == 0 ? int(m_random.bounded(2, 600)) : 2;
            data.insert(from, data.mid(from, size).repeated(times - 1));
            break;
        }
        case 4:
        case 5:
        case 9:
        case 10: // a token readers trip on
            data.insert(at(data), m_tokens[m_random.bounded(m_tokens.size())]);
            break;
        case 6:
        case 11: { // a token in place of a piece
            const qsizetype from = at(data);
            data.replace(from, qsizetype(m_random.bounded(8)),
                         m_tokens[m_random.bounded(m_tokens.size())]);
            break;
        }
        case 7: // cut short
            data.truncate(at(data));
            break;
        case 8: { // splice with another input
            const QByteArray other = pick();
            data = data.left(at(data)) +
                   other.mid(qsizetype(m_random.bounded(quint32(other.size() + 1))));
            break;
        }
        }
    }

    QList<QByteArray> m_seeds;
    QList<QByteArray> m_tokens;
    QList<QByteArray> m_pool;
    qint64 m_rounds;
    quint32 m_seed;
    int m_seconds;
    QRandomGenerator m_random;
    QElapsedTimer m_clock;
    qint64 m_done = 0;
};

// Tokens that JSON readers trip on.
inline QList<QByteArray> jsonTokens() {
    return {"1e400",
            "-1e309",
            "1e-400",
            "18446744073709551616",
            "-9223372036854775809",
            "0.0000000000000000000000001",
            "1.7976931348623157e308",
            "\\u0000",
            "\\ud800",
            "\\udc00\\ud800",
            "\\u12",
            "\\x",
            "\"",
            "\\",
            "{",
            "}",
            "[",
            "]",
            ",",
            ":",
            "null",
            "true",
            "\xef\xbb\xbf",
            "\xc0\x80",
            "\xed\xa0\x80",
            "\xf4\x90\x80\x80",
            "\xff",
            QByteArray(1, '\0'),
            "\n",
            "\r\n",
            QByteArray(200, '['),
            QByteArray(200, '{'),
            "{\"a\":",
            "\"hooks\"",
            "\"hook_event_name\"",
            "\"Stop\"",
            "{\"x\": 1, \"x\": 2}"};
}

} // namespace velmora::test
