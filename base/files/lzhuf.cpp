#include "base/files/lzhuf.h"

#include "base/files/lzhuf_local.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int N = 4096;                     // ring buffer size
constexpr int F = 60;                       // look-ahead, the longest match
constexpr int THRESHOLD = 2;                // matches this short go out as literals
constexpr int NIL = N;                      // empty link of the match tree
constexpr int N_CHAR = 256 - THRESHOLD + F; // 314 symbols: bytes, then lengths 3..60
constexpr int T = N_CHAR * 2 - 1;           // nodes of the Huffman tree
constexpr int R = T - 1;                    // its root
constexpr unsigned MAX_FREQ = 0x8000;       // root frequency that triggers a rebuild

constexpr bool IsLittleEndian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }

// Codes of the upper 6 bits of a match position: a canonical prefix code of 1, 3, 8, 12, 24
// and 16 codes of 3 to 8 bits, left-aligned in a byte. The decoder's tables are its inverse.
struct PositionTables {
    uint8_t pLen[64];
    uint8_t pCode[64];
    uint8_t dCode[256];
    uint8_t dLen[256];
    constexpr PositionTables() : pLen(), pCode(), dCode(), dLen() {
        const int counts[6] = {1, 3, 8, 12, 24, 16};
        int index = 0;
        unsigned code = 0;
        for (int len = 3; len <= 8; len++) {
            for (int k = 0; k < counts[len - 3]; k++, index++, code++) {
                pLen[index] = (uint8_t)len;
                pCode[index] = (uint8_t)(code << (8 - len));
                for (unsigned b = 0; b < (1u << (8 - len)); b++) {
                    dCode[pCode[index] + b] = (uint8_t)index;
                    dLen[pCode[index] + b] = (uint8_t)len;
                }
            }
            code <<= 1;
        }
    }
};
constexpr PositionTables tables;
static_assert(tables.pCode[63] == 0xFF && tables.pCode[1] == 0x20 && tables.pCode[12] == 0x90,
              "position code table");

// The adaptive Huffman tree of the classic coder.
struct HuffTree {
    // 16 bits each (frequencies stay at most MAX_FREQ) keep the tree small in the cache.
    uint16_t freq[T + 16];     // node frequencies; freq[T] and after are sentinels
    uint16_t prnt[T + N_CHAR]; // parents of nodes, and at T + c the leaf of symbol c
    uint16_t son[T]; // left son of an inner node (the right one follows); T + c for leaves
    // The encoder's codes of positions (0: unknown), emptied where a position's way to the
    // root changes: in a rebuild, and below an inner node that trades places. Leaves trading
    // places leave every position's way as it was. Null in the decoder.
    uint64_t *codes = nullptr;

    void Start() {
        for (int i = 0; i < N_CHAR; i++) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        for (int i = 0, j = N_CHAR; j <= R; i += 2, j++) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        for (int i = T; i < T + 16; i++)
            freq[i] = 0xFFFF;
        prnt[R] = R; // the root is its own parent: walks up may run on past it
    }

    // Halves the leaf frequencies and builds the inner nodes again.
    void Rebuild() {
        if (codes)
            memset(codes, 0, T * sizeof codes[0]);
        int j = 0;
        for (int i = 0; i < T; i++) {
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                j++;
            }
        }
        for (int i = 0, j = N_CHAR; j < T; i += 2, j++) {
            unsigned f = freq[j] = freq[i] + freq[i + 1];
            int k = j - 1;
            while (f < freq[k])
                k--;
            k++;
            memmove(&freq[k + 1], &freq[k], (size_t)(j - k) * sizeof freq[0]);
            freq[k] = f;
            memmove(&son[k + 1], &son[k], (size_t)(j - k) * sizeof son[0]);
            son[k] = i;
        }
        for (int i = 0; i < T; i++) {
            int k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    // Counts one more use of symbol c and restores the sibling order: a node whose count
    // passes the next one's trades places with the last node of its old count.
    void Update(int symbol) {
        if (freq[R] == MAX_FREQ)
            Rebuild();
        unsigned c = prnt[symbol + T];
        for (;;) {
            const unsigned k = ++freq[c];
            if (k > freq[c + 1]) {
                const unsigned l = LastBelow(c + 1, k);
                freq[c] = freq[l];
                freq[l] = static_cast<uint16_t>(k);
                // A leaf's son is its symbol, with one parent link; an inner node's two sons
                // follow each other. The second store repeats the first for a leaf.
                const unsigned i = son[c];
                prnt[i] = static_cast<uint16_t>(l);
                prnt[i + (i < T)] = static_cast<uint16_t>(l);
                const unsigned j = son[l];
                son[l] = static_cast<uint16_t>(i);
                prnt[j] = static_cast<uint16_t>(c);
                prnt[j + (j < T)] = static_cast<uint16_t>(c);
                son[c] = static_cast<uint16_t>(j);
                if (codes) {
                    Forget(static_cast<int>(i));
                    Forget(static_cast<int>(j));
                }
                c = l;
            }
            if (c == R)
                break;
            c = prnt[c];
        }
    }

    // Empties the codes of nodes i and i + 1, when i is an inner node, and of all below them.
    void Forget(int i) {
        if (i >= T)
            return;
        int pending[T];
        int n = 0;
        pending[n++] = i;
        while (n > 0) {
            const int y = pending[--n];
            for (int z = y; z <= y + 1; z++) {
                codes[z] = 0;
                if (son[z] < T)
                    pending[n++] = son[z];
            }
        }
    }

    // The last node from l on whose count is below k (freq[l] is). Counts rise along the
    // nodes, so the nodes below k come first: sixteen at a time (runs of equal counts are
    // mostly shorter).
    int LastBelow(int l, unsigned k) const {
#if defined(__SSE2__)
        const __m128i limit = _mm_set1_epi16(static_cast<short>(k - 1));
        const __m128i zero = _mm_setzero_si128();
        for (;;) {
            const __m128i *f = reinterpret_cast<const __m128i *>(&freq[l + 1]);
            // f - (k - 1), saturated, is 0 exactly where f < k.
            __m128i lo = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(f), limit), zero);
            __m128i hi = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(f + 1), limit), zero);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
            if (mask != 0xFFFF)
                return l + __builtin_ctz(~mask);
            l += 16;
        }
#else
        while (k > freq[l + 1])
            l++;
        return l;
#endif
    }
};

[[noreturn]] void OutOfMemory() {
    fputs("lzhuf: out of memory for the packed output\n", stderr);
    exit(1);
}

using BitWriter = e3dLzhufBitWriter<e3dLzhufBlock>;

// Length of the common prefix of two ring strings whose bytes before from are known equal, at
// most F. Eight bytes at a time: the result is the byte loop's.
int MatchLength(const uint8_t *a, const uint8_t *b, int from) {
    int i = from;
    for (; i + 8 <= F; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            uint64_t diff = x ^ y;
            if (IsLittleEndian())
                return i + (__builtin_ctzll(diff) >> 3);
            for (; a[i] == b[i]; i++) {
            }
            return i;
        }
    }
    for (; i < F && a[i] == b[i]; i++) {
    }
    return i;
}

// Eight bytes as a big-endian number: numbers compare as the byte strings do.
inline uint64_t Word(const uint8_t *p) {
    uint64_t x;
    memcpy(&x, p, 8);
    return IsLittleEndian() ? __builtin_bswap64(x) : x;
}

// ifAbove when x > y, else otherwise: a conditional move where the choice is as good as
// random (the compiler turns the plain form into a branch).
inline unsigned PickAbove(uint64_t x, uint64_t y, unsigned ifAbove, unsigned otherwise) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("cmpq %2, %1\n\tcmova %3, %0" : "+r"(otherwise) : "r"(x), "r"(y), "r"(ifAbove) : "cc");
    return otherwise;
#else
    return x > y ? ifAbove : otherwise;
#endif
}

// next unless it is NIL, else current: a conditional move, for the same reason.
inline unsigned PickUnlessNil(unsigned next, unsigned current) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("cmpl %2, %1\n\tcmovne %1, %0" : "+r"(current) : "r"(next), "i"(NIL) : "cc");
    return current;
#else
    return next != NIL ? next : current;
#endif
}

struct Encoder {
    // The ring, its first F - 1 bytes again after it, and 7 bytes that only a word compare
    // near a string's end reads (no result counts bytes past F).
    uint8_t textBuf[N + F - 1 + 7];
    // 16-bit links keep the tree and the ring in the first-level cache. The 256 roots
    // (N + 1 + first byte) use only their right son; sons[NIL] is a spare entry.
    enum { LEFT = 0, RIGHT = 1 };
    struct Sons {
        uint16_t side[2]; // LEFT, RIGHT
    };
    Sons sons[N + 257];
    uint16_t dad[N + 1];
    static_assert(N + 256 <= UINT16_MAX, "links fit 16 bits");
    int matchPosition;
    int matchLength;
    bool matchPending = false; // the match of the last insert is still to be found
    int nextFinger = NIL;      // a node next to the place of fingerFor, or NIL
    int fingerFor = NIL;
    int fingerLength = 0;   // their common prefix, 0 when unknown
    bool aheadDone = false; // the next step's insert is done, its match in ahead*
    int aheadLength = 0, aheadPosition = 0;
    HuffTree tree;
    BitWriter writer;
    // The code of each tree position, from the position to the root (the position's bit
    // lowest, the length in the top 6 bits), or 0 while unknown (see HuffTree::codes).
    uint64_t positionCode[T];
    static constexpr int CODE_BITS = 58;

    void SetMatch(int best) {
        if (best < (1 << 12))
            return; // no match over THRESHOLD
        matchLength = best >> 12;
        matchPosition = N - (best & (N - 1)) - 1;
    }

    void InitTree() {
        for (int i = N + 1; i <= N + 256; i++)
            sons[i].side[RIGHT] = NIL;
        for (int i = 0; i < N; i++)
            dad[i] = NIL;
    }

    // A match of length i with node p as one number: the longest wins, then the nearest
    // (the smallest distance r - p, so the smallest position).
    static int Score(int i, int r, int p) { return (i << 12) | (N - ((r - p) & (N - 1))); }

    // Compares r's string (key, with keyWord its bytes 1 to 8) with node p's: returns the
    // length of their common prefix, F when they are equal, and sets right when key sorts
    // after p. Bytes 1 to 8 go as one big-endian word, whose order is that of the first
    // differing byte.
    int Compare(const uint8_t *key, uint64_t keyWord, int p, bool &right) const {
        const uint64_t nodeWord = Word(&textBuf[p + 1]);
        if (keyWord != nodeWord) {
            right = keyWord > nodeWord;
            return 1 + (__builtin_clzll(keyWord ^ nodeWord) >> 3);
        }
        int i = MatchLength(key, &textBuf[p], 9);
        right = i < F && key[i] > textBuf[p + i];
        return i;
    }

    // Puts r into the tree of strings starting with its first byte. The tree is the classic
    // coder's, so its shape, which decides among matches of equal length, stays that coder's;
    // the longest match (lengths over THRESHOLD; ties go to the nearest) is the best of the
    // nodes on the path from the top to r's place, which are r's ancestors afterwards.
    // A node equal to r over all F bytes gives r its place.
    //
    // Inside a match nobody asks for the match, so the place is found from a finger, a node
    // next to it in the order: the string after the best node of the previous insert. Any way
    // to the one free link between r's neighbours in the order gives the same tree; the match
    // is then found on demand from r's ancestors (FindMatch).
    void InsertNode(int r) {
        const uint8_t *key = &textBuf[r];
        sons[r].side[RIGHT] = sons[r].side[LEFT] = NIL;
        const uint64_t keyWord = Word(key + 1);
        const int finger = nextFinger;
        nextFinger = NIL;
        if (finger != NIL && fingerFor == r && dad[finger] != NIL) {
            InsertFromFinger(r, key, keyWord, finger, fingerLength);
            return;
        }
        matchLength = 0;
        matchPending = false;
        int root = N + 1 + key[0];
        unsigned p = sons[root].side[RIGHT];
        if (p == NIL) {
            sons[root].side[RIGHT] = r;
            dad[r] = root;
            return;
        }
        int best = 0;
        for (;;) {
            // The way on is chosen by a conditional move straight from the compare of the
            // words: the direction is as good as random, and the move keeps the step from one
            // node to the next short.
            const uint64_t nodeWord = Word(&textBuf[p + 1]);
            const unsigned leftSon = sons[p].side[LEFT], rightSon = sons[p].side[RIGHT];
            unsigned next;
            bool right;
            int i;
            if (keyWord != nodeWord) {
                i = 1 + (__builtin_clzll(keyWord ^ nodeWord) >> 3);
                right = keyWord > nodeWord;
                next = PickAbove(keyWord, nodeWord, rightSon, leftSon);
            } else {
                i = MatchLength(key, &textBuf[p], 9);
                if (i >= F) {
                    Replace(static_cast<int>(p), r);
                    return;
                }
                right = key[i] > textBuf[p + i];
                next = right ? rightSon : leftSon;
            }
            // The best match is kept as a score without branches, as whether a node beats it
            // is as good as random.
            best =
                std::max(best, Score(i, r, static_cast<int>(p)) & -static_cast<int>(i > THRESHOLD));
            if (next == NIL) {
                sons[p].side[right] = static_cast<uint16_t>(r);
                dad[r] = static_cast<uint16_t>(p);
                SetMatch(best);
                SetFinger(r, best);
                return;
            }
            p = next;
        }
    }

    // InsertNode from finger x, a node of r's tree; known, when not 0, is the length of their
    // common prefix (shorter than F). While r sorts after x, its place is below x's right son
    // exactly when r sorts before u, the nearest ancestor of x with x on its left; otherwise u
    // takes x's role. The same holds mirrored. On the way down every node lies between the
    // two nearest nodes passed on either side, so it shares with r the shorter of their
    // common prefixes with r: the compare starts after it.
    void InsertFromFinger(int r, const uint8_t *key, uint64_t keyWord, int x, int known) {
        matchPending = true;
        bool right;
        int i = known;
        if (i > 0) {
            right = key[i] > textBuf[x + i];
        } else {
            i = Compare(key, keyWord, x, right);
            if (i >= F) {
                Replace(x, r);
                return;
            }
        }
        int best = Score(i, r, x);
        // Common prefixes with the nearest nodes passed that sort below and above r (1: the
        // tree's first byte).
        int belowR = right ? i : 1, aboveR = right ? 1 : i;
        for (;;) {
            unsigned v = static_cast<unsigned>(x), u = dad[x];
            while (u < N && sons[u].side[right] == v) {
                v = u;
                u = dad[u];
            }
            if (u > N)
                break; // nothing beyond x on that side
            bool rightOfU;
            i = Compare(key, keyWord, static_cast<int>(u), rightOfU);
            if (i >= F) {
                Replace(static_cast<int>(u), r);
                return;
            }
            best = std::max(best, Score(i, r, static_cast<int>(u)));
            belowR = rightOfU ? i : belowR;
            aboveR = rightOfU ? aboveR : i;
            if (rightOfU != right)
                break; // between x and u
            x = static_cast<int>(u);
        }
        unsigned p = x;
        unsigned next = sons[p].side[right];
        while (next != NIL) {
            p = next;
            const unsigned leftSon = sons[p].side[LEFT], rightSon = sons[p].side[RIGHT];
            const int from = std::min(belowR, aboveR);
            const uint64_t a = Word(key + from), b = Word(&textBuf[p + from]);
            if (a != b) {
                i = from + (__builtin_clzll(a ^ b) >> 3);
                right = a > b;
                next = PickAbove(a, b, rightSon, leftSon);
            } else {
                i = from + 8 >= F ? F : MatchLength(key, &textBuf[p], from + 8);
                right = i < F && key[i] > textBuf[p + i];
                next = right ? rightSon : leftSon;
            }
            if (i >= F) {
                Replace(static_cast<int>(p), r);
                return;
            }
            best = std::max(best, Score(i, r, static_cast<int>(p)));
            belowR = right ? i : belowR;
            aboveR = right ? aboveR : i;
        }
        sons[p].side[right] = static_cast<uint16_t>(r);
        dad[r] = static_cast<uint16_t>(p);
        SetFinger(r, best);
    }

    // The match of r, a leaf since its insert, from its ancestors; returns its score.
    int FindMatch(int r) {
        matchPending = false;
        matchLength = 0;
        const uint8_t *key = &textBuf[r];
        const uint64_t keyWord = Word(key + 1);
        int best = 0;
        for (int p = dad[r]; p < N; p = dad[p]) {
            bool right;
            int i = Compare(key, keyWord, p, right);
            best = std::max(best, Score(i, r, p) & -static_cast<int>(i > THRESHOLD));
        }
        SetMatch(best);
        return best;
    }

    // The next insert (of r + 1) starts from the string after r's best node, which shares
    // r + 1's first bytes.
    void SetFinger(int r, int best) {
        fingerFor = (r + 1) & (N - 1);
        nextFinger = NIL;
        if (best >= (THRESHOLD + 1) << 12) {
            nextFinger = (r + (best & (N - 1)) + 1) & (N - 1); // the node after p = r - distance
            fingerLength = (best >> 12) - 1;
        }
    }

    // A full-length match: r takes p's place in the tree.
    void Replace(int p, int r) {
        matchPending = false;
        matchLength = F;
        matchPosition = ((r - p) & (N - 1)) - 1;
        nextFinger = (p + 1) & (N - 1);
        fingerFor = (r + 1) & (N - 1);
        fingerLength = 0; // they agree on F - 1 bytes, the last is still to compare
        dad[r] = dad[p];
        sons[r].side[LEFT] = sons[p].side[LEFT];
        sons[r].side[RIGHT] = sons[p].side[RIGHT];
        dad[sons[p].side[LEFT]] = r;
        dad[sons[p].side[RIGHT]] = r;
        Relink(dad[p], p, r);
        dad[p] = NIL;
    }

    // The son link of parent that held old holds now (the side found without a branch).
    void Relink(int parent, int old, int now) {
        Sons &s = sons[parent];
        s.side[s.side[RIGHT] == old] = static_cast<uint16_t>(now);
    }

    // Takes p out of the tree. With two sons p's place goes to its predecessor, the last node
    // of its left subtree; with one son to that son. The common cases, the left son itself as
    // the predecessor or at most one son, run without branches: stores that only the case
    // with two sons needs go to the spare entry sons[NIL] otherwise.
    void DeleteNode(int p) {
        if (dad[p] == NIL)
            return;
        const unsigned left = sons[p].side[LEFT], right = sons[p].side[RIGHT];
        const bool two = (left != NIL) & (right != NIL);
        unsigned q;
        if (two && sons[left].side[RIGHT] != NIL) {
            q = sons[left].side[RIGHT];
            while (sons[q].side[RIGHT] != NIL)
                q = sons[q].side[RIGHT];
            sons[dad[q]].side[RIGHT] = sons[q].side[LEFT];
            dad[sons[q].side[LEFT]] = dad[q];
            sons[q].side[LEFT] = static_cast<uint16_t>(left);
            dad[left] = static_cast<uint16_t>(q);
            sons[q].side[RIGHT] = static_cast<uint16_t>(right);
        } else {
            q = left != NIL ? left : right;
            sons[two ? q : NIL].side[RIGHT] = static_cast<uint16_t>(right);
        }
        dad[right] = static_cast<uint16_t>(q); // for a lone right son, overwritten below
        dad[q] = dad[p];
        Relink(dad[p], p, static_cast<int>(q));
        dad[p] = NIL;
    }

    // The path of symbol c from its leaf to the root; the root's bit goes out first. The path
    // of a position is kept while it stays.
    void EncodeChar(int c) {
        const int leaf = tree.prnt[c + T];
        uint64_t entry = positionCode[leaf];
        if (entry == 0) {
            uint64_t code = 0; // the leaf's bit lowest
            int depth = 0;
            for (int k = leaf; k != R; k = tree.prnt[k]) {
                if (depth == CODE_BITS) {
                    EncodeDeepChar(c);
                    return;
                }
                code |= static_cast<uint64_t>(k & 1) << depth;
                depth++;
            }
            entry = code | static_cast<uint64_t>(depth) << CODE_BITS;
            positionCode[leaf] = entry;
        }
        int depth = static_cast<int>(entry >> CODE_BITS);
        while (depth > 0) {
            int n = depth < 24 ? depth : 24;
            uint32_t piece = static_cast<uint32_t>(entry >> (depth - n)) & ((1u << n) - 1);
            writer.Put(n, piece << (32 - n));
            depth -= n;
        }
        tree.Update(c);
    }

    // EncodeChar for a path of CODE_BITS levels or more (the tree never grows so deep from
    // the frequencies it keeps, but the code does not rely on it).
    void EncodeDeepChar(int c) {
        uint8_t path[T];
        int depth = 0;
        int k = tree.prnt[c + T];
        do {
            path[depth++] = (uint8_t)(k & 1);
            k = tree.prnt[k];
        } while (k != R);
        while (depth > 0) {
            int n = depth < 16 ? depth : 16;
            uint32_t code = 0;
            for (int i = 0; i < n; i++)
                code |= (uint32_t)path[depth - 1 - i] << (31 - i);
            writer.Put(n, code);
            depth -= n;
        }
        tree.Update(c);
    }

    void EncodePosition(unsigned c) {
        unsigned i = c >> 6;
        writer.Put(tables.pLen[i], (uint32_t)tables.pCode[i] << 24);
        writer.Put(6, (c & 0x3F) << 26);
    }

    // Takes position s out of the tree and stores byte c there.
    void Put(int s, uint8_t c) {
        DeleteNode(s);
        textBuf[s] = c;
        if (s < F - 1)
            textBuf[s + N] = c;
    }

    // Whether the next two steps (taking out s and s + 1, putting in r + 1 and r + 2) may go
    // together: the inserts search from the top, and the two inserts and the second take-out
    // are in three different trees, so their order does not matter. (The string of r + 1
    // ends at s; the byte stored at s + 1 is in no string in the tree.)
    bool Pairs(int s, int r) const {
        const int r1 = (r + 1) & (N - 1);
        if (nextFinger != NIL && fingerFor == r1 && dad[nextFinger] != NIL)
            return false;
        const uint8_t a = textBuf[r1], b = textBuf[(s + 1) & (N - 1)],
                      c = textBuf[(r + 2) & (N - 1)];
        return a != b && a != c;
    }

    // InsertNode(r1) and InsertNode(r2) in two different trees, the two searches side by
    // side: each step of one waits for its node's bytes, and the other's step fills the wait.
    // A search at its place stays there until both are. The rare cases (a tree without
    // nodes, a node sharing bytes 1 to 8 with the key) go one after the other. The match of
    // r2 waits in aheadLength and aheadPosition.
    void InsertPair(int r1, int r2) {
        const uint8_t *keyA = &textBuf[r1], *keyB = &textBuf[r2];
        unsigned pA = sons[N + 1 + keyA[0]].side[RIGHT], pB = sons[N + 1 + keyB[0]].side[RIGHT];
        const uint64_t kA = Word(keyA + 1), kB = Word(keyB + 1);
        // Whether a node shares more than THRESHOLD bytes with a key is all the search
        // itself keeps: the smallest difference of the words (such a node's is below 2^48).
        // Matches are found from the new leaves' ancestors when there are any.
        uint64_t nearA = ~0ull, nearB = ~0ull;
        uint64_t wA = 0, wB = 0;
        bool together = pA != NIL && pB != NIL;
        while (together) {
            wA = Word(&textBuf[pA + 1]);
            wB = Word(&textBuf[pB + 1]);
            const unsigned lA = sons[pA].side[LEFT], rA = sons[pA].side[RIGHT];
            const unsigned lB = sons[pB].side[LEFT], rB = sons[pB].side[RIGHT];
            if (wA == kA || wB == kB) {
                together = false;
                break;
            }
            nearA = std::min(nearA, kA ^ wA);
            nearB = std::min(nearB, kB ^ wB);
            const unsigned nA = PickAbove(kA, wA, rA, lA), nB = PickAbove(kB, wB, rB, lB);
            if ((nA == NIL) & (nB == NIL))
                break;
            pA = PickUnlessNil(nA, pA);
            pB = PickUnlessNil(nB, pB);
        }
        if (!together) {
            InsertNode(r1);
            const int length1 = matchLength, position1 = matchPosition;
            InsertNode(r2);
            if (matchPending)
                FindMatch(r2);
            aheadLength = matchLength;
            aheadPosition = matchPosition;
            matchLength = length1;
            matchPosition = position1;
            matchPending = false;
            return;
        }
        sons[r1].side[LEFT] = sons[r1].side[RIGHT] = NIL;
        sons[r2].side[LEFT] = sons[r2].side[RIGHT] = NIL;
        sons[pA].side[kA > wA] = static_cast<uint16_t>(r1);
        dad[r1] = static_cast<uint16_t>(pA);
        sons[pB].side[kB > wB] = static_cast<uint16_t>(r2);
        dad[r2] = static_cast<uint16_t>(pB);
        constexpr uint64_t LONGER = 1ull << (64 - 8 * THRESHOLD); // words sharing THRESHOLD bytes
        matchLength = 0;
        const int bestB = nearB < LONGER ? FindMatch(r2) : 0;
        aheadLength = matchLength;
        aheadPosition = matchPosition;
        matchLength = 0;
        const int bestA = nearA < LONGER ? FindMatch(r1) : 0;
        matchPending = false;
        SetFinger(r1, bestA);
        SetFinger(r2, bestB);
    }

    void Run(const uint8_t *data, int32_t length) {
        int32_t in = 0;
        memset(textBuf, 0, sizeof textBuf);
        tree.Start();
        tree.codes = positionCode;
        InitTree();
        int s = 0;
        int r = N - F;
        memset(textBuf, ' ', (size_t)r);
        int len = 0;
        for (; len < F && in < length; len++)
            textBuf[r + len] = data[in++];
        for (int i = 1; i <= F; i++)
            InsertNode(r - i);
        InsertNode(r);
        do {
            if (matchPending)
                FindMatch(r);
            if (matchLength > len)
                matchLength = len;
            if (matchLength <= THRESHOLD) {
                matchLength = 1;
                EncodeChar(textBuf[r]);
            } else {
                EncodeChar(255 - THRESHOLD + matchLength);
                EncodePosition((unsigned)matchPosition);
            }
            int lastMatchLength = matchLength;
            int i = 0;
            for (; i < lastMatchLength && in < length; i++) {
                if (aheadDone) {
                    // This step went with the one before.
                    aheadDone = false;
                    matchLength = aheadLength;
                    matchPosition = aheadPosition;
                    matchPending = false;
                } else if (in + 1 < length && Pairs(s, r)) {
                    Put(s, data[in]);
                    Put((s + 1) & (N - 1), data[in + 1]);
                    InsertPair((r + 1) & (N - 1), (r + 2) & (N - 1));
                    aheadDone = true;
                } else {
                    Put(s, data[in]);
                    InsertNode((r + 1) & (N - 1));
                }
                in++;
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
            }
            while (i++ < lastMatchLength) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len)
                    InsertNode(r);
            }
        } while (len > 0);
        writer.Flush();
    }
};

// MSB-first bit reader over a bounded span; bits past the end read as 0.
struct BitReader {
    const uint8_t *in;
    int32_t size;
    int32_t pos = 0;
    uint32_t bits = 0; // left-aligned at bit 31
    int avail = 0;
    int64_t taken = 0; // bytes moved into bits, the zero bytes past the end too

    void Fill() {
        while (avail <= 24) {
            uint32_t b = pos < size ? in[pos++] : 0;
            bits |= b << (24 - avail);
            avail += 8;
            ++taken;
        }
    }
    // True when the bits read so far are exactly the data: none past its end, and what is
    // left is the last byte's zero padding.
    bool ReadWhole() const {
        const int64_t read = taken * 8 - avail;
        const int64_t left = (int64_t)size * 8 - read;
        return left >= 0 && left < 8 && (left == 0 || bits >> (32 - left) == 0);
    }
    unsigned Bit() {
        if (avail < 1)
            Fill();
        unsigned b = bits >> 31;
        bits <<= 1;
        avail--;
        return b;
    }
    unsigned Byte() {
        if (avail < 8)
            Fill();
        unsigned b = bits >> 24;
        bits <<= 8;
        avail -= 8;
        return b;
    }
};

struct Decoder {
    uint8_t textBuf[N];
    HuffTree tree;

    int DecodeChar(BitReader &reader) {
        unsigned c = (unsigned)tree.son[R];
        while (c < (unsigned)T) {
            c += reader.Bit();
            c = (unsigned)tree.son[c];
        }
        c -= T;
        tree.Update((int)c);
        return (int)c;
    }

    unsigned DecodePosition(BitReader &reader) {
        unsigned i = reader.Byte();
        unsigned c = (unsigned)tables.dCode[i] << 6;
        unsigned j = tables.dLen[i] - 2u;
        while (j--)
            i = (i << 1) + reader.Bit();
        return c | (i & 0x3F);
    }

    // False when the size was reached in the middle of a match, which the encoder never
    // writes.
    bool Run(BitReader &reader, uint8_t *out, int32_t size) {
        tree.Start();
        memset(textBuf, ' ', N - F);
        memset(textBuf + N - F, 0, F);
        int r = N - F;
        int32_t count = 0;
        bool whole = true;
        while (count < size) {
            int c = DecodeChar(reader);
            if (c < 256) {
                out[count++] = (uint8_t)c;
                textBuf[r] = (uint8_t)c;
                r = (r + 1) & (N - 1);
            } else {
                int i = (r - (int)DecodePosition(reader) - 1) & (N - 1);
                int j = c - 255 + THRESHOLD;
                whole = j <= size - count;
                for (int k = 0; k < j && count < size; k++) {
                    uint8_t b = textBuf[(i + k) & (N - 1)];
                    out[count++] = b;
                    textBuf[r] = b;
                    r = (r + 1) & (N - 1);
                }
            }
        }
        return whole;
    }
};

} // namespace

uint8_t *e3dLzhuf_Encode(const void *data, int32_t length, int32_t *packedSize) {
    if (packedSize)
        *packedSize = 0;
    if (!data || length <= 0)
        return nullptr;
    std::unique_ptr<Encoder> enc(new (std::nothrow) Encoder());
    if (!enc)
        OutOfMemory();
    enc->Run(static_cast<const uint8_t *>(data), length);
    if (packedSize)
        *packedSize = enc->writer.count;
    return enc->writer.out;
}

uint8_t *e3dLzhuf_GrowBlock(uint8_t *block, int32_t count) {
    if (count < 0 || count > INT32_MAX - E3D_LZHUF_OUTPUT_STEP)
        OutOfMemory();
    auto *grown = static_cast<uint8_t *>(realloc(block, (size_t)count + E3D_LZHUF_OUTPUT_STEP));
    if (!grown)
        OutOfMemory();
    return grown;
}

uint8_t *e3dLzhufAppender::Append(uint8_t *block, uint8_t byte) {
    if (!block || count % E3D_LZHUF_OUTPUT_STEP == 0)
        block = e3dLzhuf_GrowBlock(block, count);
    block[count++] = byte;
    return block;
}

int64_t e3dLzhuf_MaxUnpackedSize(int64_t packedSize) {
    // The cheapest symbol is one bit and the cheapest position nine, so ten bits can carry at
    // most a 60-byte match: six bytes a bit.
    if (packedSize < 0)
        packedSize = 0;
    return packedSize * 8 * 6 + F;
}

namespace {

std::atomic<int64_t> decodedBytes{0};

uint8_t *Decode(const void *packed, int32_t packedSize, void *dst, int32_t unpackedSize,
                bool whole) {
    if (unpackedSize <= 0)
        return nullptr;
    if (!packed || packedSize < 0)
        packedSize = 0;
    if (unpackedSize > e3dLzhuf_MaxUnpackedSize(packedSize))
        return nullptr;
    std::unique_ptr<Decoder> dec(new (std::nothrow) Decoder());
    if (!dec)
        return nullptr;
    uint8_t *out = static_cast<uint8_t *>(dst);
    const bool owned = !out;
    if (owned && !(out = static_cast<uint8_t *>(malloc((size_t)unpackedSize))))
        return nullptr;
    BitReader reader{static_cast<const uint8_t *>(packed), packedSize};
    const bool ended = dec->Run(reader, out, unpackedSize);
    decodedBytes.fetch_add(unpackedSize, std::memory_order_relaxed);
    if (whole && !(ended && reader.ReadWhole())) {
        if (owned)
            free(out);
        return nullptr;
    }
    return out;
}

} // namespace

int64_t e3dLzhuf_DecodedBytes() { return decodedBytes.load(std::memory_order_relaxed); }

uint8_t *e3dLzhuf_Decode(const void *packed, int32_t packedSize, void *dst, int32_t unpackedSize) {
    return Decode(packed, packedSize, dst, unpackedSize, false);
}

uint8_t *e3dLzhuf_DecodeWhole(const void *packed, int32_t packedSize, void *dst,
                              int32_t unpackedSize) {
    return Decode(packed, packedSize, dst, unpackedSize, true);
}
