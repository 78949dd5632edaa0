/*
 * Turns one telemetry sample and the session info into a RaceRecord. update() reads the session
 * and the player, feeds the player's lap history, then has the cars read, sorted, ranked and
 * compared with the player, and last derives fuel, race distance and deltas from those results.
 * Between calls it keeps the resolved variables, the session number, a small track per car and the
 * player's laps, so samples must come in the order they were taken. A changed session number
 * clears the tracks and laps.
 */
#include "race/RaceModel.h"

#include "race/RaceDistance.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace race {
namespace {

// SessionFlags bits.
constexpr std::uint32_t FlagCheckered = 0x1, FlagWhite = 0x2, FlagGreen = 0x4, FlagYellow = 0x8,
                        FlagRed = 0x10, FlagBlue = 0x20, FlagYellowWaving = 0x100,
                        FlagGreenHeld = 0x400, FlagCaution = 0x4000, FlagCautionWaving = 0x8000,
                        FlagBlack = 0x10000, FlagDisqualify = 0x20000, FlagRepair = 0x100000;
constexpr std::uint32_t CautionFlags = FlagYellow | FlagYellowWaving | FlagCaution | FlagCautionWaving;
// Track surface codes.
constexpr int SurfaceNotInWorld = -1, SurfaceInPitStall = 1;
// What the simulator reports for an unlimited session.
constexpr double UnlimitedTime = 604800.0;
constexpr int UnlimitedLaps = 32767;
// Cars shown ahead and behind the player in the relative.
constexpr std::size_t RelativeEachSide = 4;

// The first match wins, so the order of the tests is the priority: green and yellow set together
// give "yellow". Null means that none of the tested bits is set.
const char* flagName(std::uint32_t f)
{
    if (f & FlagCheckered) return "checkered";
    if (f & FlagRed) return "red";
    if (f & (FlagBlack | FlagDisqualify)) return "black";
    if (f & FlagRepair) return "meatball";
    if (f & CautionFlags) return "yellow";
    if (f & FlagWhite) return "white";
    if (f & FlagBlue) return "blue";
    if (f & (FlagGreen | FlagGreenHeld)) return "green";
    return nullptr;
}

// Lap times pass through here so that zero, negative, NaN and infinite readings become "no time"
// and can't reach the averages or the gaps.
std::optional<double> positive(std::optional<double> v)
{
    return v && *v > 0.0 && std::isfinite(*v) ? v : std::nullopt;
}

} // namespace

// One car as read from the current sample, in the form the sorting, ranking and relative work on.
// est is present only together with refLap, because readCars drops it otherwise. position stays 0
// for a car that is not ranked.
struct RaceModel::CarView
{
    int carIdx = -1;
    const Driver* driver = nullptr;
    bool inWorld = false;
    bool ranked = false; // takes part in the running order
    int lap = 0;
    int lapsCompleted = 0; // as reconciled at the line
    double pct = 0.0;
    double progress = 0.0; // laps completed + share
    bool onPitRoad = false;
    bool inPitStall = false;
    std::optional<double> est;     // seconds from the line to where the car is
    std::optional<double> refLap;  // the time scale of est: the class's estimated lap
    std::optional<double> lastLap;
    std::optional<double> bestLap;
    std::optional<int> simPosition;
    int position = 0, classPosition = 0;
    std::optional<double> gapToLeader, gapToAhead;

    // Where `other` is, in this car's seconds from the line.
    std::optional<double> estOf(const CarView& other) const
    {
        if (!refLap)
            return std::nullopt;
        // Cars of different classes need different times to the same spot, so the other car's time
        // is scaled: 40 s on an 80 s lap is 50 s for a car with a 100 s lap. Without an estimate
        // the share of the lap takes its place, as if speed were even all round.
        if (other.est && other.refLap)
            return *other.est * *refLap / *other.refLap;
        return other.pct * *refLap;
    }
    std::optional<double> ownEst() const { return est ? est : estOf(*this); }
};

RaceModel::RaceModel(RaceSettings s)
{
    setSettings(s);
}

// At least one lap must go into the fuel average, or it would take none and perLap would stay
// empty. The new values take effect with the next update().
void RaceModel::setSettings(RaceSettings s)
{
    settings = s;
    settings.fuelLaps = std::max(1, settings.fuelLaps);
    settings.marginLaps = std::max(0.0, settings.marginLaps);
}

// Defined here, where CarView is a complete type, as destroying a vector of them requires.
RaceModel::~RaceModel() = default;

void RaceModel::resetRun()
{
    tracks.clear();
    playerLaps.reset();
}

int RaceModel::reconciledLaps(int carIdx, int completed, double pct)
{
    CarTrack& t = tracks[std::size_t(carIdx)];
    if (t.lastPct < 0.0) {
        t.offset = 0;
    } else if (completed != t.lastCompleted) {
        // A count that came before the share wrapped waits for it.
        t.offset = pct > 0.75 && completed == t.lastCompleted + 1 ? -1 : 0;
    } else if (t.lastPct > 0.75 && pct >= 0.0 && pct < 0.25) {
        t.offset = t.offset == -1 ? 0 : 1; // the share wrapped: the count is late
    } else if (t.offset == 1 && pct > 0.5) {
        t.offset = 0;
    }
    t.lastCompleted = completed;
    t.lastPct = pct;
    return completed + t.offset;
}

// Fills out with one view for each car that is in the world or has a driver entry; other car
// indices are skipped, so a position in out is not a car index. tracks, in contrast, is indexed by
// car and must cover carCount before reconciledLaps is called.
void RaceModel::readCars(const SampleReader& r, const SessionInfo* info, std::vector<CarView>& out)
{
    out.clear();
    const int n = vars.carCount;
    if (tracks.size() < std::size_t(n))
        tracks.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        CarView c;
        c.carIdx = i;
        c.driver = info ? info->driver(i) : nullptr;
        c.pct = r.real(vars.carLapDistPct, i).value_or(-1.0);
        const std::optional<int> surface = r.integer(vars.carTrackSurface, i);
        // A missing share reads as -1 and so counts as out of the world. With a surface code a
        // share slightly below zero is tolerated, and the clamp further down makes it 0.
        c.inWorld = surface ? *surface != SurfaceNotInWorld && c.pct >= -0.01 : c.pct >= 0.0;
        if (!c.inWorld && !c.driver) {
            tracks[std::size_t(i)] = CarTrack{};
            continue;
        }
        const std::optional<int> lapNow = r.integer(vars.carLap, i);
        const std::optional<int> completed = r.integer(vars.carLapCompleted, i);
        const int done = completed ? *completed : lapNow.value_or(0) - 1;
        c.pct = std::clamp(c.pct, 0.0, 1.0);
        if (c.inWorld) {
            c.lapsCompleted = reconciledLaps(i, done, c.pct);
        } else {
            // Out of the world there is no share to reconcile with, so the raw count stands.
            // Clearing the track keeps the old share from passing for a wrap when the car returns.
            c.lapsCompleted = done;
            tracks[std::size_t(i)] = CarTrack{};
        }
        c.lap = lapNow ? *lapNow : done + 1;
        c.progress = c.lapsCompleted + c.pct;
        c.onPitRoad = r.flag(vars.carOnPitRoad, i);
        c.inPitStall = surface && *surface == SurfaceInPitStall;
        c.est = vars.carEstTime >= 0 ? r.real(vars.carEstTime, i) : std::nullopt;
        c.lastLap = positive(r.real(vars.carLastLapTime, i));
        c.bestLap = positive(r.real(vars.carBestLapTime, i));
        if (c.driver && c.driver->classEstLapTime)
            c.refLap = c.driver->classEstLapTime;
        else if (info && info->estLapTime)
            c.refLap = info->estLapTime;
        else
            c.refLap = c.lastLap ? c.lastLap : c.bestLap;
        // An estimate without its time scale can't be converted to another car's seconds.
        if (!c.refLap)
            c.est.reset();
        const std::optional<int> pos = r.integer(vars.carPosition, i);
        if (pos && *pos > 0)
            c.simPosition = pos;
        // Pace cars and spectators stay in the list but take no position, so they can't become the
        // leader.
        c.ranked = c.inWorld && !(c.driver && (c.driver->paceCar || c.driver->spectator));
        out.push_back(c);
    }
}

namespace {

// Seconds `behind` needs to reach where `ahead` is now, whole laps included.
std::optional<double> timeBehind(const RaceModel::CarView& ahead, const RaceModel::CarView& behind)
{
    const std::optional<double> aheadAt = behind.estOf(ahead);
    const std::optional<double> behindAt = behind.ownEst();
    if (!aheadAt || !behindAt)
        return std::nullopt;
    int laps = ahead.lapsCompleted - behind.lapsCompleted;
    double part = *aheadAt - *behindAt;
    if (ahead.pct < behind.pct) {
        part += *behind.refLap;
        --laps;
    }
    // The estimated times are on the class's lap; the car runs at its own
    // pace: its best lap (an in- or out-lap would make the last one slow).
    const double lapTime = behind.bestLap   ? *behind.bestLap
                           : behind.lastLap ? *behind.lastLap
                                            : *behind.refLap;
    return std::max(0.0, (laps + part / *behind.refLap) * lapTime);
}

void orderCars(std::vector<RaceModel::CarView>& cars, bool racing)
{
    // A total order (the car index breaks ties), so a plain sort is stable enough
    // and needs no buffer of its own.
    std::sort(cars.begin(), cars.end(), [racing](const auto& a, const auto& b) {
        // Ranked cars must come first: rankAndGap stops at the first unranked one, and update()
        // takes the front car for the leader.
        if (a.ranked != b.ranked)
            return a.ranked;
        if (racing) {
            if (a.progress != b.progress)
                return a.progress > b.progress;
        } else {
            const int pa = a.simPosition.value_or(1 << 20), pb = b.simPosition.value_or(1 << 20);
            if (pa != pb)
                return pa < pb;
            const double ba = a.bestLap.value_or(1e12), bb = b.bestLap.value_or(1e12);
            if (ba != bb)
                return ba < bb;
            if (a.progress != b.progress)
                return a.progress > b.progress;
        }
        return a.carIdx < b.carIdx;
    });
}

// Expects cars as orderCars left them, since positions are simply counted off from the front.
// Class positions are counted in the same pass; cars without a driver entry count under class id
// 0.
void rankAndGap(std::vector<RaceModel::CarView>& cars, bool racing)
{
    // Class id and cars so far; few classes, so a short list searched in turn.
    std::vector<std::pair<int, int>> classCounts;
    classCounts.reserve(8);
    const RaceModel::CarView* leader = nullptr;
    const RaceModel::CarView* ahead = nullptr;
    int position = 0;
    for (RaceModel::CarView& c : cars) {
        if (!c.ranked)
            break;
        c.position = ++position;
        const int cls = c.driver ? c.driver->classId : 0;
        auto it = std::find_if(classCounts.begin(), classCounts.end(),
                               [cls](const auto& p) { return p.first == cls; });
        if (it == classCounts.end())
            it = classCounts.insert(classCounts.end(), {cls, 0});
        c.classPosition = ++it->second;
        if (!leader) {
            leader = &c;
            c.gapToLeader = 0.0;
        } else if (racing) {
            c.gapToLeader = timeBehind(*leader, c);
            // The gap to the next car is the difference of two gaps to the leader: 22.0 s behind a
            // car at 20.5 s gives 1.5 s. Each gap is reckoned at its own car's pace, so the
            // difference can come out below zero and is held at 0.
            if (c.gapToLeader && ahead->gapToLeader)
                c.gapToAhead = std::max(0.0, *c.gapToLeader - *ahead->gapToLeader);
        } else {
            // Outside a race gaps compare best laps. They may be negative, because the simulator's
            // position goes before the best lap in the order.
            if (c.bestLap && leader->bestLap)
                c.gapToLeader = *c.bestLap - *leader->bestLap;
            if (c.bestLap && ahead->bestLap)
                c.gapToAhead = *c.bestLap - *ahead->bestLap;
        }
        ahead = &c;
    }
}

// The result reads from the farthest car ahead down to the farthest behind, with the player
// between. Only spectators and cars out of the world are left out, so a pace car can appear. If
// the player's own place can't be timed, the player is the sole entry.
std::vector<RelativeCar> relativeTo(const RaceModel::CarView& me,
                                    const std::vector<RaceModel::CarView>& cars)
{
    std::vector<RelativeCar> ahead, behind;
    const std::optional<double> meAt = me.ownEst();
    for (const RaceModel::CarView& c : cars) {
        if (c.carIdx == me.carIdx || !c.inWorld || (c.driver && c.driver->spectator))
            continue;
        const std::optional<double> at = me.estOf(c);
        if (!at || !meAt)
            continue;
        // Takes the shorter way round the lap, giving d in (-0.5, 0.5]. A car at 0.05 seen from
        // 0.95 is 0.1 ahead, not 0.9 behind.
        double d = c.pct - me.pct;
        if (d > 0.5)
            d -= 1.0;
        else if (d <= -0.5)
            d += 1.0;
        // The gap must have the same sign as d. In that example, with a 100 s lap, 5 - 95 = -90 s
        // becomes +10 s.
        double gap = *at - *meAt;
        if (d > 0.0 && gap < 0.0)
            gap += *me.refLap;
        else if (d < 0.0 && gap > 0.0)
            gap -= *me.refLap;
        // Taking d off leaves whole laps: 6.05 - 4.95 - 0.1 is 1, a car a lap up. The clamp keeps
        // just a lap up, the same lap or a lap down.
        const int laps = int(std::lround(c.progress - me.progress - d));
        RelativeCar rc{c.carIdx, gap, std::clamp(laps, -1, 1)};
        (d >= 0.0 ? ahead : behind).push_back(rc);
    }
    const auto nearer = [](const RelativeCar& a, const RelativeCar& b) {
        return std::abs(a.gap) < std::abs(b.gap);
    };
    std::sort(ahead.begin(), ahead.end(), nearer);
    std::sort(behind.begin(), behind.end(), nearer);
    ahead.resize(std::min(ahead.size(), RelativeEachSide));
    behind.resize(std::min(behind.size(), RelativeEachSide));
    // ahead is sorted nearest first, so it is copied in reverse to put its nearest car next to the
    // player.
    std::vector<RelativeCar> out(ahead.rbegin(), ahead.rend());
    out.push_back({me.carIdx, 0.0, 0});
    out.insert(out.end(), behind.begin(), behind.end());
    return out;
}

CarState carState(const RaceModel::CarView& c, const SessionDef* def)
{
    CarState s;
    s.carIdx = c.carIdx;
    s.driver = c.driver;
    s.position = c.position;
    s.classPosition = c.classPosition;
    s.officialPosition = c.simPosition;
    // The session's results fill in when the sample holds no position above zero for the car.
    if (!s.officialPosition && def)
        if (const ResultPosition* res = def->result(c.carIdx))
            s.officialPosition = res->position;
    s.lap = c.lap;
    s.lapsCompleted = c.lapsCompleted;
    s.lapDistPct = c.pct;
    s.gapToLeader = c.gapToLeader;
    s.gapToAhead = c.gapToAhead;
    s.onPitRoad = c.onPitRoad;
    s.inPitStall = c.inPitStall;
    s.lastLap = c.lastLap;
    s.bestLap = c.bestLap;
    return s;
}

} // namespace

// Makes a new record on each call. Without a layout it returns early, with the state, tick,
// session, fuel margin and tank size but no values from the sample.
std::shared_ptr<const RaceRecord> RaceModel::update(const RaceInput& in)
{
    auto rec = std::make_shared<RaceRecord>();
    rec->state = in.state;
    rec->tick = in.tick;
    rec->session = in.session;
    rec->fuel.marginLaps = settings.marginLaps;
    const SessionInfo* info = in.session.get();
    if (info)
        rec->fuel.tankCapacity = info->tankCapacity;
    if (!in.layout)
        return rec;
    // Variables are looked up again only when the layout changes, not for each sample.
    if (in.layout != resolvedFor) {
        vars = RaceVariables::resolve(*in.layout);
        resolvedFor = in.layout;
    }
    const SampleReader r(*in.layout, in.sample);

    // The session.
    const int num = r.integer(vars.sessionNum).value_or(0);
    // Must come before playerLaps.add and readCars, or laps and line crossings of the previous
    // session would run into the new one.
    if (num != sessionNum) {
        resetRun();
        sessionNum = num;
    }
    const SessionDef* def = info ? info->session(num) : nullptr;
    SessionState& ss = rec->sessionState;
    if (r.has(vars.sessionNum))
        ss.num = num;
    if (def) {
        ss.type = def->type;
        ss.laps = def->laps;
        ss.time = def->timeSec;
    }
    const std::optional<double> timeRemain = r.real(vars.sessionTimeRemain);
    // A session definition decides whether there is a time limit at all; without one, a reading at
    // or above UnlimitedTime counts as no limit. The laps below follow the same rule.
    if (timeRemain && *timeRemain >= 0.0 && (def ? bool(def->timeSec) : *timeRemain < UnlimitedTime))
        ss.timeRemain = timeRemain;
    std::optional<int> lapsRemain = r.integer(vars.sessionLapsRemainEx);
    if (!lapsRemain)
        lapsRemain = r.integer(vars.sessionLapsRemain);
    if (lapsRemain && *lapsRemain >= 0 && *lapsRemain < UnlimitedLaps && (!def || def->laps))
        ss.lapsRemain = lapsRemain;
    const std::uint32_t flags = r.bits(vars.sessionFlags);
    if (r.has(vars.sessionFlags))
        ss.flag = flagName(flags);
    // A session without a definition is treated as a race, so cars are ordered by progress.
    const bool racing = def ? def->isRace() : true;

    // The player's own values.
    PlayerState& p = rec->player;
    p.carIdx = r.integer(vars.playerCarIdx).value_or(info ? info->playerCarIdx : -1);
    const std::optional<int> lapNow = r.integer(vars.lap);
    const std::optional<int> completed = r.integer(vars.lapCompleted);
    p.lapsCompleted = completed ? *completed : lapNow.value_or(0) - 1;
    p.lap = lapNow ? *lapNow : p.lapsCompleted + 1;
    p.lapDistPct = std::clamp(r.real(vars.lapDistPct).value_or(0.0), 0.0, 1.0);
    p.lastLap = positive(r.real(vars.lastLapTime));
    p.bestLap = positive(r.real(vars.bestLapTime));
    p.onPitRoad = r.flag(vars.onPitRoad);
    const std::optional<int> surface = r.integer(vars.playerTrackSurface);
    p.inPitStall = r.flag(vars.playerInPitStall) || (surface && *surface == SurfaceInPitStall);
    p.incidents = r.integer(vars.incidents);

    PlayerSample ps;
    ps.sessionTime = r.real(vars.sessionTime).value_or(0.0);
    ps.lapsCompleted = p.lapsCompleted;
    ps.lapDistPct = r.real(vars.lapDistPct).value_or(0.0);
    ps.fuel = r.real(vars.fuelLevel);
    ps.onPitRoad = p.onPitRoad;
    ps.notInWorld = surface && *surface == SurfaceNotInWorld;
    ps.caution = (flags & CautionFlags) != 0;
    ps.towed = r.real(vars.towTime).value_or(0.0) > 0.0;
    ps.incidents = p.incidents;
    // Samples taken in another state don't advance the laps, though the laps so far still go into
    // the record. Adding comes before the reads below so that a lap finished by this sample is
    // already in its record.
    if (in.state == SimState::Running)
        playerLaps.add(ps);
    p.stintLaps = playerLaps.stintLaps();
    rec->laps = playerLaps.laps();

    // Every car.
    readCars(r, info, views);
    // The order matters: ranking relies on the sorted list, and me points into views, so it may be
    // taken only after the sort has moved the elements.
    orderCars(views, racing);
    rankAndGap(views, racing);
    const CarView* me = nullptr;
    for (const CarView& c : views)
        if (c.carIdx == p.carIdx)
            me = &c;
    // The extra place is for the player's car added below when there are no per-car arrays.
    rec->cars.reserve(views.size() + 1);
    for (const CarView& c : views)
        rec->cars.push_back(carState(c, def));
    // An unranked player has position 0 here, so the simulator's own figures are used instead.
    if (me && me->position > 0) {
        p.position = me->position;
        p.classPosition = me->classPosition;
    } else {
        if (const auto pos = r.integer(vars.playerPosition); pos && *pos > 0)
            p.position = pos;
        if (const auto pos = r.integer(vars.playerClassPosition); pos && *pos > 0)
            p.classPosition = pos;
    }
    if (vars.carCount == 0 && p.carIdx >= 0) {
        // A recording without the per-car arrays: the player's car alone.
        CarView c;
        c.carIdx = p.carIdx;
        c.driver = info ? info->driver(p.carIdx) : nullptr;
        c.position = p.position.value_or(0);
        c.classPosition = p.classPosition.value_or(0);
        c.simPosition = p.position;
        c.lap = p.lap;
        c.lapsCompleted = p.lapsCompleted;
        c.pct = p.lapDistPct;
        c.onPitRoad = p.onPitRoad;
        c.inPitStall = p.inPitStall;
        c.lastLap = p.lastLap;
        c.bestLap = p.bestLap;
        rec->cars.push_back(carState(c, def));
    }
    if (me && me->inWorld)
        rec->relative = relativeTo(*me, views);

    // Fuel: the average of the newest clean laps.
    FuelState& f = rec->fuel;
    f.level = ps.fuel;
    double fuelSum = 0.0, timeSum = 0.0;
    int timeCount = 0;
    // Walks from the newest lap back. Fuel and time have separate counts because a clean lap may
    // lack a fuel figure: it then still counts for pace, and an older lap fills the fuel average.
    // Three laps of 2.4, 2.6 and 2.5 litres give 2.5 a lap.
    for (auto it = rec->laps->rbegin(); it != rec->laps->rend(); ++it) {
        if (!it->clean)
            continue;
        if (it->fuelUsed && f.cleanLapsUsed < settings.fuelLaps) {
            fuelSum += *it->fuelUsed;
            ++f.cleanLapsUsed;
        }
        if (it->time && timeCount < settings.fuelLaps) {
            timeSum += *it->time;
            ++timeCount;
        }
    }
    if (f.cleanLapsUsed > 0)
        f.perLap = fuelSum / f.cleanLapsUsed;

    std::optional<double> playerPace = timeCount > 0 ? std::optional<double>(timeSum / timeCount)
                                                     : p.lastLap;
    if (!playerPace && info)
        playerPace = info->estLapTime;
    DistanceInput d;
    d.sessionLaps = def ? def->laps : std::nullopt;
    d.timeRemain = ss.timeRemain;
    // Uses the reconciled count where there is one, so that the distance left doesn't jump by a
    // lap while the count lags at the line.
    d.playerProgress = (me ? me->lapsCompleted : p.lapsCompleted) + p.lapDistPct;
    d.playerPace = playerPace.value_or(0.0);
    // The player stands in as leader when leading, outside a race, or when no ranked car is known.
    d.leaderProgress = d.playerProgress;
    d.leaderPace = d.playerPace;
    if (racing && !views.empty() && views.front().ranked && views.front().carIdx != p.carIdx) {
        const CarView& leader = views.front();
        d.leaderProgress = leader.progress;
        const std::optional<double> pace =
            leader.lastLap ? leader.lastLap : leader.bestLap ? leader.bestLap : leader.refLap;
        d.leaderPace = pace.value_or(d.playerPace);
    }
    // Holds for any session with a definition, not just races. Without one the lap count stays
    // empty, and planFuel then leaves toFinish, toAdd and stops empty too.
    if (def)
        f.lapsLeftInRace = lapsLeftInRace(d);
    const FuelPlan plan = planFuel({f.level.value_or(0.0), f.tankCapacity, f.perLap,
                                    f.lapsLeftInRace, settings.marginLaps});
    // The plan was worked out with 0 for an unknown level. Copying it then would report an empty
    // tank, so those fields stay empty.
    if (f.level) {
        f.lapsInTank = plan.lapsInTank;
        f.toFinish = plan.toFinish;
        f.toAdd = plan.toAdd;
        f.stops = plan.stops;
    }

    // Delta: the simulator's, and to the player's own best clean lap.
    DeltaState& dl = rec->delta;
    dl.best = r.real(vars.deltaBest);
    dl.bestOk = r.flag(vars.deltaBestOk);
    dl.sessionBest = r.real(vars.deltaSessionBest);
    dl.sessionBestOk = r.flag(vars.deltaSessionBestOk);
    dl.optimal = r.real(vars.deltaOptimal);
    dl.optimalOk = r.flag(vars.deltaOptimalOk);
    // Measured against this same sample, after it was added above. Empty until there is a clean
    // lap to compare with and the start of the current lap was seen, and while a crossing still
    // waits for the lap count.
    dl.ownBest = playerLaps.deltaToOwnBest(ps);
    return rec;
}

} // namespace race
