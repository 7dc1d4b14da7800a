// The kit's contact solver: the library's sequential impulse solver with its per-row calls taken out of the
// iteration that every step runs most.
#include "platform/physkit/PhysKitLocal.h"

namespace physkit {

namespace {

// One row of a contact or friction constraint between two solver bodies, as the library's scalar row
// solvers compute it, term for term: the same operations in the same order give the same bits.
inline btScalar DeltaImpulse(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& c) {
    btScalar deltaImpulse = c.m_rhs - btScalar(c.m_appliedImpulse) * c.m_cfm;
    const btScalar deltaVel1Dotn = c.m_contactNormal1.dot(bodyA.internalGetDeltaLinearVelocity()) +
                                   c.m_relpos1CrossNormal.dot(bodyA.internalGetDeltaAngularVelocity());
    const btScalar deltaVel2Dotn = c.m_contactNormal2.dot(bodyB.internalGetDeltaLinearVelocity()) +
                                   c.m_relpos2CrossNormal.dot(bodyB.internalGetDeltaAngularVelocity());
    deltaImpulse -= deltaVel1Dotn * c.m_jacDiagABInv;
    deltaImpulse -= deltaVel2Dotn * c.m_jacDiagABInv;
    return deltaImpulse;
}

inline btScalar ApplyRow(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& c, btScalar deltaImpulse) {
    bodyA.internalApplyImpulse(c.m_contactNormal1 * bodyA.internalGetInvMass(), c.m_angularComponentA, deltaImpulse);
    bodyB.internalApplyImpulse(c.m_contactNormal2 * bodyB.internalGetInvMass(), c.m_angularComponentB, deltaImpulse);
    return btScalar(deltaImpulse * (1. / c.m_jacDiagABInv));
}

// A contact row (lower limit only: the impulse never pulls) or a friction row (within both limits).
template <bool kUpperLimit>
inline btScalar SolveRow(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& c) {
    btScalar deltaImpulse = DeltaImpulse(bodyA, bodyB, c);
    const btScalar sum = btScalar(c.m_appliedImpulse) + deltaImpulse;
    if (sum < c.m_lowerLimit) {
        deltaImpulse = c.m_lowerLimit - c.m_appliedImpulse;
        c.m_appliedImpulse = c.m_lowerLimit;
    } else if (kUpperLimit && sum > c.m_upperLimit) {
        deltaImpulse = c.m_upperLimit - c.m_appliedImpulse;
        c.m_appliedImpulse = c.m_upperLimit;
    } else {
        c.m_appliedImpulse = sum;
    }
    return ApplyRow(bodyA, bodyB, c, deltaImpulse);
}

}  // namespace

btScalar KitSolver::solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                         btPersistentManifold** manifolds, int numManifolds,
                                         btTypedConstraint** constraints, int numConstraints,
                                         const btContactSolverInfo& info, btIDebugDraw* debugDrawer) {
    // Contacts and their friction only, in the library's order, with its scalar rows: the iteration with the
    // rows inline. Joints, rolling friction, shuffled or interleaved orders and other row solvers take the
    // library's own iteration.
    const int otherModes = SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS;
    if (numConstraints != 0 || m_tmpSolverNonContactConstraintPool.size() != 0 ||
        m_tmpSolverContactRollingFrictionConstraintPool.size() != 0 || (info.m_solverMode & otherModes) != 0 ||
        m_resolveSingleConstraintRowGeneric != getScalarConstraintRowSolverGeneric() ||
        m_resolveSingleConstraintRowLowerLimit != getScalarConstraintRowSolverLowerLimit()) {
        return btSequentialImpulseConstraintSolver::solveSingleIteration(
            iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    }
    btScalar leastSquaresResidual = 0.f;
    if (iteration >= info.m_numIterations) {
        return leastSquaresResidual;
    }
    btSolverBody* solverBodies = &m_tmpSolverBodyPool[0];
    const int contactCount = m_tmpSolverContactConstraintPool.size();
    for (int j = 0; j < contactCount; ++j) {
        const btSolverConstraint& row = m_tmpSolverContactConstraintPool[m_orderTmpConstraintPool[j]];
        const btScalar residual =
            SolveRow<false>(solverBodies[row.m_solverBodyIdA], solverBodies[row.m_solverBodyIdB], row);
        leastSquaresResidual = btMax(leastSquaresResidual, residual * residual);
    }
    const int frictionCount = m_tmpSolverContactFrictionConstraintPool.size();
    for (int j = 0; j < frictionCount; ++j) {
        btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[m_orderFrictionConstraintPool[j]];
        const btScalar totalImpulse = m_tmpSolverContactConstraintPool[row.m_frictionIndex].m_appliedImpulse;
        if (totalImpulse > btScalar(0)) {
            row.m_lowerLimit = -(row.m_friction * totalImpulse);
            row.m_upperLimit = row.m_friction * totalImpulse;
            const btScalar residual =
                SolveRow<true>(solverBodies[row.m_solverBodyIdA], solverBodies[row.m_solverBodyIdB], row);
            leastSquaresResidual = btMax(leastSquaresResidual, residual * residual);
        }
    }
    return leastSquaresResidual;
}

}  // namespace physkit
